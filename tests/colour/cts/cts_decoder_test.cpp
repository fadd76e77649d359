// CTS colour-table reading: both byte orders, signature matching, the overriding UCS file,
// memory images, and files that lie about their sizes and offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "colour/CCTSDecoder.h"
#include "colour/ZOLTCTS.h"
#include "colour/cts/CTSFixture.h"
#include "support/NonRegularFiles.h"

using ctsfix::Bytes;
using ctsfix::Entry;
using ctsfix::File;
using ctsfix::Payload;

namespace {

using Sig = Bytes;

Sig S(std::initializer_list<std::uint8_t> bytes) { return Sig(bytes); }

// One reader over files written for a test; closed at the end.
class Reader {
public:
    Reader(const std::string& main, const std::string& ucs = "", const void* image = nullptr)
        : m_h(ZOLT_CreateCTSHandle(main.c_str(), ucs.c_str(), image))
    {
    }
    ~Reader() { ZOLT_ReleaseCTSHandle(m_h); }
    bool ok() const { return m_h != nullptr; }
    // The table's bytes, or "none".
    std::string Get(std::uint32_t id, Sig sig = Sig(12, 0)) const
    {
        std::uint32_t size = 77;
        unsigned char* p = ZOLT_GetCTSService(m_h, id, reinterpret_cast<const signed char*>(sig.data()),
                                              static_cast<std::int32_t>(sig.size()), &size);
        if (p == nullptr) {
            EXPECT_EQ(size, 0u);
            return "none";
        }
        std::string s(reinterpret_cast<char*>(p), size);
        ZOLT_ReleaseCTSTable(p);
        return s;
    }

private:
    void* m_h;
};

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::string Host(const Payload& p) { return Str(p.Host()); }

Payload Marker(std::uint8_t tag) { return Payload().U8s(8, tag); }

Entry E(std::uint32_t id, Sig sig, Payload payload)
{
    Entry e;
    e.id = id;
    e.signature = std::move(sig);
    e.payload = std::move(payload);
    return e;
}

// Every table kind, with sizes that allow the full conversion.
File AllKinds(const std::string& version)
{
    File f;
    f.version = version;
    f.entrySize = 24;
    f.entries = {
        E(0, S({1}), Payload().U16(2).U16(3).U16(2).U16s(2 * 2 * 2 * 3, 0x0102)),
        E(0, S({2}), Payload().U16(2).U16(4).U16(1).U8s(2 * 2 * 2 * 4, 1)),
        E(1, S({3}), Payload().U16(5).U16(2).U16s(5, 0x1020)),
        E(1, S({4}), Payload().U16(6).U16(1).U8s(6, 9)),
        E(2, S({5}), Payload().U16(4).U16(2).U8s(8, 200)),
        E(1001, S({6}), Payload().U16(0xABCD).U8s(26, 3)),
        E(5, S({7}), ctsfix::NewStyle(2, 1, 3, 2, 4, 1)),
        E(6, S({8}), ctsfix::NewStyle(0, 0, 256, 0, 0, 0)),
        E(32, S({9}), ctsfix::NewStyle(0, 0, 0, 0, 12, 0)),
    };
    return f;
}

}  // namespace

TEST(CTSDecoder, BothByteOrdersGiveTheSameHostOrderTables)
{
    ctsfix::TempFolder dir;
    for (const char* version : {"0001", "0002", "0003"}) {
        File f = AllKinds(version);
        // In version 1 the file kind is read from signature bytes 4 to 7 of the first entry,
        // which stay 0 here.
        const Reader little(dir.Write("le.cts", ctsfix::Build(f, false)));
        const Reader big(dir.Write("be.cts", ctsfix::Build(f, true)));
        ASSERT_TRUE(little.ok()) << version;
        ASSERT_TRUE(big.ok()) << version;
        for (const Entry& e : f.entries) {
            Sig request(12, 0);
            std::copy(e.signature.begin(), e.signature.end(), request.begin());
            EXPECT_EQ(little.Get(e.id, request), Host(e.payload)) << version << " id " << e.id;
            EXPECT_EQ(big.Get(e.id, request), Host(e.payload)) << version << " id " << e.id;
        }
    }
}

TEST(CTSDecoder, SwappedTablesAreConvertedOnlyAsFarAsTheirSizesAllow)
{
    struct Case {
        const char* name;
        std::uint32_t id;
        Payload payload;
        Bytes expected;  // host order of the big-endian file's table
    };
    const bool host = ctsfix::HostIsBigEndian();
    // Samples announced but not all present: header words only.
    Payload short3D = Payload().U16(2).U16(1).U16(2).U16s(7, 0x0102);
    Bytes short3DExpected = Payload().U16(2).U16(1).U16(2).Emit(host);
    for (std::uint8_t b : Payload().U16s(7, 0x0102).Emit(true)) short3DExpected.push_back(b);
    // New-style arrays that do not add up: the seven header words only.
    Payload shortNew = ctsfix::NewStyle(3, 0, 0, 0, 0, 0);
    Bytes shortNewBytes = shortNew.Emit(true);
    shortNewBytes.pop_back();
    Bytes shortNewExpected = ctsfix::NewStyle(3, 0, 0, 0, 0, 0).Emit(host);
    shortNewExpected.pop_back();
    for (std::size_t i = 28; i < shortNewExpected.size(); ++i) shortNewExpected[i] = shortNewBytes[i];
    // A 1002 table of 17049 bytes keeps its first word as written.
    Payload short1002 = Payload().U16(0x1234).U8s(17047, 0);
    Payload long1002 = Payload().U16(0x1234).U8s(17048, 0);

    ctsfix::TempFolder dir;
    File f;
    f.entries = {E(0, {}, short3D), E(1002, S({1}), short1002), E(1002, S({2}), long1002)};
    Entry cut = E(5, {}, shortNew);
    cut.size = static_cast<std::uint32_t>(shortNewBytes.size());
    f.entries.push_back(cut);
    f.entries.push_back(E(7, {}, ctsfix::NewStyle(0, 0, 0, 0, 0, 0)));  // header alone, 28 bytes

    const Reader big(dir.Write("be.cts", ctsfix::Build(f, true)));
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big.Get(0), Str(short3DExpected));
    EXPECT_EQ(big.Get(1002, S({1})), Str(short1002.Emit(true)));
    EXPECT_EQ(big.Get(1002, S({2})), Host(long1002));
    EXPECT_EQ(big.Get(5), Str(shortNewExpected));
    EXPECT_EQ(big.Get(7), Host(ctsfix::NewStyle(0, 0, 0, 0, 0, 0)));
}

TEST(CTSDecoder, SignatureMatching)
{
    File v2;
    v2.entries = {
        E(5, S({3, 0, 1}), Marker(1)),          // colour 3, paper 1
        E(5, S({3, 20, 0, 0, 0, 1}), Marker(2)),
        E(5, S({0, 0, 0, 0, 0, 0, 0, 9}), Marker(3)),
        E(5, {}, Marker(4)),                    // matches every request
        E(5, {}, Marker(5)),                    // never reached
        E(6, S({3}), Marker(6)),
    };
    File v3 = v2;
    v3.version = "0003";
    v3.entrySize = 24;
    v3.entries.insert(v3.entries.begin(), E(5, S({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}), Marker(7)));

    ctsfix::TempFolder dir;
    const Reader r2(dir.Write("v2.cts", ctsfix::Build(v2, false)));
    const Reader r3(dir.Write("v3.cts", ctsfix::Build(v3, true)));
    ASSERT_TRUE(r2.ok());
    ASSERT_TRUE(r3.ok());
    struct Case {
        Sig request;
        std::string v2, v3;
    } const cases[] = {
        {S({3, 20, 1, 0, 0, 1, 0, 9, 0, 0, 0, 0}), Host(Marker(1)), Host(Marker(1))},
        {S({3, 20, 2, 0, 0, 1, 0, 9, 0, 0, 0, 0}), Host(Marker(2)), Host(Marker(2))},
        {S({3, 21, 2, 0, 0, 1, 0, 9, 0, 0, 0, 0}), Host(Marker(3)), Host(Marker(3))},
        {S({1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}), Host(Marker(4)), Host(Marker(4))},
        // Byte 11 is compared only where entries have 12 signature bytes.
        {S({3, 20, 1, 0, 0, 1, 0, 9, 0, 0, 0, 7}), Host(Marker(1)), Host(Marker(7))},
        // A request shorter than the signatures compares only its own bytes.
        {S({3}), Host(Marker(1)), Host(Marker(7))},
        {S({}), Host(Marker(1)), Host(Marker(7))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r2.Get(5, c.request), c.v2);
        EXPECT_EQ(r3.Get(5, c.request), c.v3);
    }
    EXPECT_EQ(r2.Get(6, S({4})), "none");
    EXPECT_EQ(r2.Get(8), "none");
}

TEST(CTSDecoder, UCSFileOverridesEntriesWithTheSameSignature)
{
    File main;
    main.entries = {E(5, S({1, 0, 2}), Marker(1)), E(6, S({1}), Marker(2)),
                    E(7, {}, Marker(3)), E(8, {}, Marker(4))};
    File ucs;
    ucs.kind = 2;
    ucs.entries = {
        E(5, S({1, 0, 2}), Marker(11)),     // same signature: taken
        E(6, S({1, 5}), Marker(12)),        // differs where main has 0: not taken
        E(7, {}, Marker(13)),
        E(9, {}, Marker(14)),               // only in the UCS file: not found
    };
    Entry noTable = E(8, {}, Marker(15));   // same entry, but no table: null answer
    noTable.fHasTable = false;
    ucs.entries.push_back(noTable);

    ctsfix::TempFolder dir;
    const std::string mainPath = dir.Write("main.cts", ctsfix::Build(main, false));
    // The UCS file is converted by its own byte-order mark.
    const std::string ucsPath = dir.Write("ucs.cts", ctsfix::Build(ucs, true));
    const Reader r(mainPath, ucsPath);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.Get(5, S({1, 9, 2})), Host(Marker(11)));
    EXPECT_EQ(r.Get(6, S({1, 5})), Host(Marker(2)));
    EXPECT_EQ(r.Get(7), Host(Marker(13)));
    EXPECT_EQ(r.Get(9), "none");
    EXPECT_EQ(r.Get(8), "none");

    // A UCS file that is not of the UCS kind, or missing, is ignored.
    File mainKind = ucs;
    mainKind.kind = 1;
    const Reader notUCS(mainPath, dir.Write("kind1.cts", ctsfix::Build(mainKind, false)));
    const Reader missing(mainPath, dir.path() + "/none.cts");
    for (const Reader* p : {&notUCS, &missing}) {
        ASSERT_TRUE(p->ok());
        EXPECT_EQ(p->Get(5, S({1, 9, 2})), Host(Marker(1)));
        EXPECT_EQ(p->Get(8), Host(Marker(4)));
    }
}

TEST(CTSDecoder, MainFilesThatAreRefused)
{
    // Each case changes the description, the written (little-endian) bytes, or both.
    struct Case {
        const char* name;
        bool valid;
        void (*describe)(File&);
        void (*bytes)(Bytes&);
    } const cases[] = {
        {"valid", true, nullptr, nullptr},
        {"version 3", true, [](File& f) { f.version = "0003"; }, nullptr},
        {"bad magic", false, [](File& f) { f.magic = "zolT"; }, nullptr},
        {"version 0", false, [](File& f) { f.version = "0000"; }, nullptr},
        {"version text", false, [](File& f) { f.version = "v002"; }, nullptr},
        {"negative version", false, [](File& f) { f.version = "-002"; }, nullptr},
        {"kind 3", false, [](File& f) { f.kind = 3; }, nullptr},
        {"size too large", false, [](File& f) { f.storedSizeDelta = 1; }, nullptr},
        {"size too small", false, [](File& f) { f.storedSizeDelta = -1; }, nullptr},
        {"unknown mark", false, [](File& f) { f.mark = 0x1234; }, nullptr},
        {"entry size below 12", false, [](File& f) { f.version = "0003"; },
         [](Bytes& b) { ctsfix::Put(b, 110, 11, 2, false); }},
        {"huge entry size", false, [](File& f) { f.version = "0003"; },
         [](Bytes& b) { ctsfix::Put(b, 110, 0xFFFF, 2, false); }},
        {"tag list past the end", false, nullptr,
         [](Bytes& b) { ctsfix::Put(b, 2, 0xFFF0, 2, false); }},
        {"count past the end", false, nullptr, [](Bytes& b) { b[108] = 0xFF; }},
        {"header only", false, nullptr,
         [](Bytes& b) {
             b.resize(108);
             ctsfix::Put(b, 4, 108, 4, false);
         }},
        {"empty", false, nullptr, [](Bytes& b) { b.clear(); }},
    };
    ctsfix::TempFolder dir;
    for (const Case& c : cases) {
        File f;
        f.entries = {E(5, {}, Marker(1))};
        if (c.describe != nullptr) c.describe(f);
        Bytes data = ctsfix::Build(f, false);
        if (c.bytes != nullptr) c.bytes(data);
        const Reader r(dir.Write("f.cts", data));
        EXPECT_EQ(r.ok(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(r.Get(5), Host(Marker(1))) << c.name;
        }
    }
    EXPECT_FALSE(Reader(dir.path() + "/missing.cts").ok());
    EXPECT_FALSE(Reader("").ok());
    EXPECT_FALSE(Reader(dir.path()).ok());  // a folder
    EXPECT_EQ(ZOLT_CreateCTSHandle(nullptr, nullptr, nullptr), nullptr);
}

TEST(CTSDecoder, EntriesThatPointOutsideTheFileGiveNoTable)
{
    File f;
    f.version = "0003";
    f.entrySize = 16;
    Entry past = E(5, S({1}), Marker(1));
    past.size = 9;                       // one byte beyond the end (the last table)
    Entry wrap = E(5, S({2}), Marker(2));
    wrap.offset = 0xFFFFFFF0;            // offset + size wraps in 32 bits
    wrap.size = 0x20;
    Entry zeroOffset = E(5, S({3}), Marker(3));
    zeroOffset.offset = 0;
    Entry zeroSize = E(5, S({4}), Marker(4));
    zeroSize.size = 0;
    Entry huge = E(5, S({5}), Marker(5));
    huge.size = 0xFFFFFFFF - 1;
    Entry claim = E(5, S({6}), Marker(6));
    claim.size = 512u << 20;             // under the buffer cap, far past the end
    Entry good = E(6, {}, Marker(6));
    f.entries = {good, wrap, zeroOffset, zeroSize, huge, claim, past};

    ctsfix::TempFolder dir;
    const Reader r(dir.Write("f.cts", ctsfix::Build(f, true)));
    ASSERT_TRUE(r.ok());
    for (std::uint8_t s = 1; s <= 6; ++s) EXPECT_EQ(r.Get(5, S({s})), "none") << int(s);
    EXPECT_EQ(r.Get(6), Host(Marker(6)));
}

TEST(CTSDecoder, MemoryImageServesInPlaceOfTheFiles)
{
    File image;
    image.entries = {E(5, {}, Marker(1))};
    File main;
    main.entries = {E(5, {}, Marker(2))};
    ctsfix::TempFolder dir;
    const std::string mainPath = dir.Write("main.cts", ctsfix::Build(main, false));
    const Bytes imageBytes = ctsfix::Build(image, true);

    const Reader withImage(mainPath, "", imageBytes.data());
    ASSERT_TRUE(withImage.ok());
    EXPECT_EQ(withImage.Get(5), Host(Marker(1)));
    const Reader imageOnly("", "", imageBytes.data());
    EXPECT_EQ(imageOnly.Get(5), Host(Marker(1)));

    // An image whose tag list lies beyond its stated size is not used; the file serves.
    File badList = image;
    badList.tagListOffset = 200;
    Bytes bad = ctsfix::Build(badList, false);
    ctsfix::Put(bad, 4, 150, 4, false);
    const Reader fallBack(mainPath, "", bad.data());
    EXPECT_EQ(fallBack.Get(5), Host(Marker(2)));
    EXPECT_FALSE(Reader("", "", bad.data()).ok());

    // A table beyond the image's stated size is not read.
    Bytes cut = imageBytes;
    ctsfix::Put(cut, 4, cut.size() - 1, 4, true);
    const Reader cutImage("", "", cut.data());
    ASSERT_TRUE(cutImage.ok());
    EXPECT_EQ(cutImage.Get(5), "none");
}

TEST(CTSDecoder, CInterfaceWithNullArguments)
{
    std::uint32_t size = 5;
    EXPECT_EQ(ZOLT_GetCTSService(nullptr, 5, nullptr, 0, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(ZOLT_ReleaseCTSHandle(nullptr), 0);
    EXPECT_EQ(ZOLT_ReleaseCTSTable(nullptr), 1);

    ctsfix::TempFolder dir;
    File f;
    f.entries = {E(5, S({1, 2}), Marker(1))};
    void* h = ZOLT_CreateCTSHandle(dir.Write("f.cts", ctsfix::Build(f, false)).c_str(), nullptr,
                                   nullptr);
    ASSERT_NE(h, nullptr);
    unsigned char* p = ZOLT_GetCTSService(h, 5, nullptr, 12, nullptr);  // null signature: no bytes
    ASSERT_NE(p, nullptr);
    ZOLT_ReleaseCTSTable(p);
    EXPECT_EQ(ZOLT_ReleaseCTSHandle(h), 1);
}

// Damaged files (bytes changed at random, cut short) are refused or served from their own
// bytes; under the sanitizers nothing is read outside a buffer.
TEST(CTSDecoder, DamagedFilesAreReadSafely)
{
    ctsfix::TempFolder dir;
    std::mt19937 random(20261225);
    int served = 0;
    for (bool bigEndian : {false, true}) {
        for (const char* version : {"0002", "0003"}) {
            const File f = AllKinds(version);
            const Bytes original = ctsfix::Build(f, bigEndian);
            for (int round = 0; round < 150; ++round) {
                Bytes data = original;
                const int changes = 1 + static_cast<int>(random() % 6);
                for (int i = 0; i < changes; ++i) {
                    // Mostly the header and the tag list, where sizes and offsets live.
                    const std::size_t span = random() % 4 == 0 ? data.size() : 108 + 4 + 9 * 24;
                    data[random() % span] = static_cast<std::uint8_t>(random());
                }
                if (round % 5 == 0) data.resize(random() % data.size());
                const Reader r(dir.Write("damaged.cts", data));
                if (!r.ok()) continue;
                for (const Entry& e : f.entries) {
                    Sig request = e.signature;
                    request.resize(12, 0);
                    const std::string table = r.Get(e.id, request);
                    EXPECT_TRUE(table == "none" || table.size() <= data.size());
                    served += table != "none";
                }
            }
        }
    }
    EXPECT_GT(served, 0);  // the damage leaves some files readable
}

TEST(CTSDecoder, PathsThatAreNotRegularFilesAreRefusedAtOnce)
{
    ctsfix::TempFolder dir;
    const auto special = TpcTest::MakeSpecialFiles(dir.path() + "/");
    ASSERT_FALSE(special.empty());
    File f;
    f.entries = {E(5, {}, Marker(1))};
    const std::string main = dir.Write("main.cts", ctsfix::Build(f, false));
    for (const auto& s : special) {
        EXPECT_FALSE(Reader(s.path).ok()) << s.what;
        // As the overriding file it is left out and the main file serves alone.
        const Reader r(main, s.path);
        ASSERT_TRUE(r.ok()) << s.what;
        EXPECT_EQ(r.Get(5), Host(Marker(1))) << s.what;
    }
}
