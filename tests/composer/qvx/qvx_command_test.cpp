// QVX record writer: golden bytes of every record, field limits, PJL lines, write failures.
#include "composer/qvx/QVXCommandUtil.h"
#include "model/option/AllAttributes.h"
#include "composer/qvx/ZwktRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace TervanePDLComposer::PrintOptionAttribute;
using TervanePDLComposer::PDLComposer::QVXComposer::QVXCommandUtil;
using qvx_test::Bytes;
using qvx_test::Capture;

namespace {

Media A4(int sizeId = 9, int typeId = 0, int width = 2480, int height = 3507)
{
    return Media(sizeId, typeId, {width, height}, {50, 50, 50, 50}, 0);
}

PrintOptionSet Options(bool resolution600 = true)
{
    PrintOptionSet options;
    options.Add(A4());
    if (resolution600) {
        options.Add(Resolution(600, 600, Resolution::BITS_PER_PIXEL_1));
    }
    return options;
}

Bytes Written(const std::function<int(QVXCommandUtil&)>& op, int expected = 1)
{
    Capture capture;
    QVXCommandUtil writer(capture.Writer());
    EXPECT_EQ(op(writer), expected);
    return capture.Bytes_();
}

std::string Text(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

} // namespace

TEST(QVXCommandUtil, BeginPageOfA4At600Dpi)
{
    const PrintOptionSet options = Options();
    EXPECT_EQ(Written([&](QVXCommandUtil& w) { return w.WriteBeginPage(options, 1, 3, 1); }),
              (Bytes{0x00, 0x06, 0x00, 0x01, 0x02, 0x09, 0xB0, 0x0D, 0xB3, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01,
                     0x06}));
}

TEST(QVXCommandUtil, BeginPageResolutionCopiesAndDuplexBytes)
{
    struct Case {
        int duplex;  // -1: no Duplex option
        unsigned int xdpi, ydpi;
        unsigned short copies;
        unsigned char longEdge, duplexOn, xByte, yByte;
    };
    const Case cases[] = {
        {-1, 600, 600, 1, 0, 0, 6, 6},      {0, 600, 600, 1, 0, 0, 6, 6},     {1, 600, 600, 2, 1, 1, 6, 6},
        {2, 600, 600, 258, 0, 1, 6, 6},     {3, 600, 600, 1, 0, 0, 6, 6},     {-1, 1200, 1200, 1, 0, 0, 12, 12},
        {-1, 300, 600, 1, 0, 0, 3, 6},      {-1, 25700, 199, 1, 0, 0, 1, 1},  // low 8 bits of dpi / 100
    };
    for (const Case& c : cases) {
        PrintOptionSet options;
        options.Add(A4());
        options.Add(Resolution(c.xdpi, c.ydpi, Resolution::BITS_PER_PIXEL_2));
        if (c.duplex >= 0) {
            options.Add(Duplex(c.duplex));
        }
        const Bytes b = Written([&](QVXCommandUtil& w) { return w.WriteBeginPage(options, c.copies, 2, 2); });
        ASSERT_EQ(b.size(), 17u);
        EXPECT_EQ(b[1], c.yByte) << c.xdpi;
        EXPECT_EQ((b[2] << 8) | b[3], c.copies);
        EXPECT_EQ(b[11], c.longEdge) << c.duplex;
        EXPECT_EQ(b[12], c.duplexOn) << c.duplex;
        EXPECT_EQ(b[14], 2);
        EXPECT_EQ(b[15], 2);
        EXPECT_EQ(b[16], c.xByte) << c.xdpi;
    }
    // Without a Resolution option both resolution bytes say 600 dpi.
    const PrintOptionSet bare = Options(false);
    const Bytes b = Written([&](QVXCommandUtil& w) { return w.WriteBeginPage(bare, 1, 1, 1); });
    EXPECT_EQ(b[1], 6);
    EXPECT_EQ(b[16], 6);
}

TEST(QVXCommandUtil, PaperIds)
{
    const std::pair<int, int> table[] = {{1, 0},   {5, 1},   {6, 30},  {7, 3},   {9, 2},   {11, 16}, {13, 11},
                                         {14, 24}, {19, 26}, {20, 6},  {27, 9},  {28, 8},  {31, 23}, {34, 12},
                                         {37, 7},  {38, 25}, {70, 17}, {190, 28}, {250, 21}, {252, 21}, {3, 21},
                                         {8, 21},  {0, 21},  {-1, 21}};
    for (const auto& [sizeId, qvxId] : table) {
        EXPECT_EQ(QVXCommandUtil::getQVXPaperID(sizeId), qvxId) << sizeId;
        PrintOptionSet options;
        options.Add(A4(sizeId));
        const Bytes b = Written([&](QVXCommandUtil& w) { return w.WriteBeginPage(options, 1, 3, 1); });
        ASSERT_EQ(b.size(), 17u);
        EXPECT_EQ(b[4], qvxId) << sizeId;
    }
}

TEST(QVXCommandUtil, BeginPageRefusesWhatItCannotDescribe)
{
    PrintOptionSet noMedia;
    noMedia.Add(Resolution(600, 600, Resolution::BITS_PER_PIXEL_1));
    EXPECT_TRUE(Written([&](QVXCommandUtil& w) { return w.WriteBeginPage(noMedia, 1, 3, 1); }, 0).empty());
    for (const auto& [width, height] : {std::pair{65536, 3507}, std::pair{2480, 70000}, std::pair{-1, 3507}}) {
        PrintOptionSet options;
        options.Add(A4(9, 0, width, height));
        EXPECT_TRUE(Written([&](QVXCommandUtil& w) { return w.WriteBeginPage(options, 1, 3, 1); }, 0).empty()) << width;
    }
    PrintOptionSet largest;
    largest.Add(A4(9, 0, 65535, 65535));
    const Bytes b = Written([&](QVXCommandUtil& w) { return w.WriteBeginPage(largest, 1, 3, 1); });
    EXPECT_EQ(Bytes(b.begin() + 5, b.begin() + 9), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    const PrintOptionSet options = Options();
    EXPECT_TRUE(Written([&](QVXCommandUtil& w) { return w.WriteBeginPage(options, 1, 3, 256); }, 0).empty());
}

TEST(QVXCommandUtil, SmallRecords)
{
    const PrintOptionSet options = Options();
    EXPECT_EQ(Written([&](QVXCommandUtil& w) { return w.WriteEndPage(options, 3); }), (Bytes{0x01, 0x00, 0x03}));
    EXPECT_EQ(Written([](QVXCommandUtil& w) { return w.WriteExit(); }), (Bytes{0x09}));
    EXPECT_EQ(Written([](QVXCommandUtil& w) { return w.WriteAbortPage(); }), (Bytes{0x08}));
    EXPECT_EQ(Text(Written([](QVXCommandUtil& w) { return w.WriteUEL(); })), "\x1b%-12345X");
    // Band 5 of 128 rows at 608 bytes a row: the width in bits, XOR-FBB.
    EXPECT_EQ(Written([](QVXCommandUtil& w) { return w.WriteBandedBitmapHeaderMono(5, 608 * 8, 128, 17); }),
              (Bytes{0x0C, 0x05, 0x13, 0x00, 0x00, 0x80, 0x11}));
    EXPECT_EQ(Written([](QVXCommandUtil& w) { return w.WriteBandedBitmapHeaderQVXC(53, 620, 128, 21, 4); }),
              (Bytes{0x0C, 0x35, 0x02, 0x6C, 0x00, 0x80, 0x04, 0x15}));
    EXPECT_EQ(Written([](QVXCommandUtil& w) { return w.WriteBandedBitmapHeaderQVXC(255, 65535, 65535, 19, 1); }),
              (Bytes{0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x13}));
}

TEST(QVXCommandUtil, BandHeadersRefuseValuesBeyondTheirFields)
{
    const std::tuple<unsigned, unsigned, unsigned> cases[] = {{256, 100, 128}, {0, 65536, 128}, {0, 100, 65536}};
    for (const auto& c : cases) {
        const unsigned band = std::get<0>(c), width = std::get<1>(c), rows = std::get<2>(c);
        EXPECT_TRUE(Written([&](QVXCommandUtil& w) { return w.WriteBandedBitmapHeaderMono(band, width, rows, 17); }, 0)
                        .empty());
        EXPECT_TRUE(
            Written([&](QVXCommandUtil& w) { return w.WriteBandedBitmapHeaderQVXC(band, width, rows, 21, 4); }, 0)
                .empty());
    }
}

TEST(QVXCommandUtil, BandedDataAndChecksum)
{
    const Bytes data{1, 2, 3};
    EXPECT_EQ(Written([&](QVXCommandUtil& w) { return w.WriteBandedData(data.data(), 3); }),
              (Bytes{0, 0, 0, 7, 1, 2, 3, 0, 0, 0, 6}));
    EXPECT_TRUE(Written([&](QVXCommandUtil& w) { return w.WriteBandedData(data.data(), 0); }, 0).empty());
    EXPECT_TRUE(Written([&](QVXCommandUtil& w) { return w.WriteBandedData(nullptr, 3); }, 0).empty());
    // The sum wraps at 32 bits.
    const Bytes ff(20000, 0xFF);
    EXPECT_EQ(QVXCommandUtil::getChecksum(ff.data(), 20000), 20000u * 255u);
    EXPECT_EQ(QVXCommandUtil::getChecksum(ff.data(), 0), 0u);
}

TEST(QVXCommandUtil, PacketLayout)
{
    struct Case {
        unsigned char state;
        unsigned int length, padding;
    };
    for (const Case c : {Case{1, 16384, 0}, Case{2, 100, 28}, Case{0, 20, 0}, Case{2, 1, 31}}) {
        Bytes data(c.length);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<unsigned char>(i * 7 + 1);
        }
        const Bytes b = Written([&](QVXCommandUtil& w) { return w.WritePacketDataQVXv2(c.state, data.data(), c.length,
                                                                                   c.padding); });
        ASSERT_EQ(b.size(), 4 + 32 + c.length + c.padding + 4);
        EXPECT_EQ(qvx_test::Be32(b, 0), 32 + c.padding + c.length + 4);
        EXPECT_EQ(qvx_test::Be32(b, 4), 0x39ABCDEFu);
        EXPECT_EQ(qvx_test::Be32(b, 8), c.length + c.padding);
        EXPECT_EQ(b[12], c.state);
        EXPECT_EQ(Bytes(b.begin() + 13, b.begin() + 36), Bytes(23, 0));
        EXPECT_EQ(Bytes(b.begin() + 36, b.begin() + 36 + c.length), data);
        EXPECT_EQ(Bytes(b.begin() + 36 + c.length, b.end() - 4), Bytes(c.padding, 0));
        const uint32_t payload = c.length + c.padding;
        const uint32_t sum = 0x39 + 0xAB + 0xCD + 0xEF + (payload >> 24) + ((payload >> 16) & 0xFF) +
                             ((payload >> 8) & 0xFF) + (payload & 0xFF) + c.state +
                             QVXCommandUtil::getChecksum(data.data(), c.length);
        EXPECT_EQ(qvx_test::Be32(b, b.size() - 4), sum);
    }
    const Bytes one{1};
    EXPECT_TRUE(Written([&](QVXCommandUtil& w) { return w.WritePacketDataQVXv2(1, one.data(), 0, 0); }, 0).empty());
    // A packet length that does not fit 32 bits.
    EXPECT_TRUE(Written([&](QVXCommandUtil& w) { return w.WritePacketDataQVXv2(1, one.data(), 1, 0xFFFFFFF0u); }, 0)
                    .empty());
}

TEST(QVXCommandUtil, CompressedBandHeader)
{
    Bytes header(20);
    for (size_t i = 0; i < header.size(); ++i) {
        header[i] = static_cast<unsigned char>(0xF0 + i);
    }
    const Bytes b = Written([&](QVXCommandUtil& w) { return w.WriteBandCompressedHeader(21, header.data(), 20); });
    Bytes expected{0x13, 0, 0, 0, 35, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20};
    expected.insert(expected.end(), header.begin(), header.end());
    const uint32_t sum = QVXCommandUtil::getChecksum(header.data(), 20);
    for (int shift : {24, 16, 8, 0}) {
        expected.push_back(static_cast<unsigned char>(sum >> shift));
    }
    EXPECT_EQ(b, expected);
    // The length field counts the data it really carries.
    const Bytes b2 = Written([&](QVXCommandUtil& w) { return w.WriteBandCompressedHeader(21, header.data(), 4); });
    EXPECT_EQ(qvx_test::Be32(b2, 1), 19u);
    EXPECT_TRUE(Written([&](QVXCommandUtil& w) { return w.WriteBandCompressedHeader(21, header.data(), 0); }, 0).empty());
}

TEST(QVXCommandUtil, PJLLines)
{
    struct Case {
        int chroma;  // -1: no option
        int sizeId, typeId;
        int duplex;  // -1: no option
        const char* expected;
    };
    const Case cases[] = {
        {1, 9, 1, -1, "@PJL SET COLORMODE=COLOR\r\n@PJL SET PAPERTYPE=OFF\r\n"},
        {0, 20, 1, 0, "@PJL SET COLORMODE=MONO\r\n@PJL SET PAPERTYPE=ENV\r\n@PJL SET DUPLEX=OFF\r\n"},
        {-1, 9, 5, 1,
         "@PJL SET COLORMODE=COLOR\r\n@PJL SET PAPERTYPE=LABEL\r\n@PJL SET DUPLEX=ON\r\n"
         "@PJL SET BINDING=LONGEDGE\r\n"},
        {1, 38, 0, 2,
         "@PJL SET COLORMODE=COLOR\r\n@PJL SET PAPERTYPE=OFF\r\n@PJL SET DUPLEX=ON\r\n"
         "@PJL SET BINDING=SHORTEDGE\r\n"},
        {0, 9, 69, 3, "@PJL SET COLORMODE=MONO\r\n@PJL SET PAPERTYPE=PHOTO176-220\r\n"},
    };
    for (const Case& c : cases) {
        PrintOptionSet options;
        options.Add(A4(c.sizeId, c.typeId));
        if (c.chroma >= 0) {
            options.Add(Chromaticity(c.chroma));
        }
        if (c.duplex >= 0) {
            options.Add(Duplex(c.duplex));
        }
        EXPECT_EQ(Text(Written([&](QVXCommandUtil& w) { return w.WritePJL(options, 5); })),
                  std::string(c.expected) + "@PJL ENTER LANGUAGE = ZWKT\r\n");
    }
    // A media type without a PJL word writes nothing.
    PrintOptionSet options;
    options.Add(A4(9, 13));
    EXPECT_TRUE(Written([&](QVXCommandUtil& w) { return w.WritePJL(options, 1); }, 0).empty());
}

// Every write that fails makes its record fail, and nothing is written after it.
TEST(QVXCommandUtil, EveryFailedWriteFailsTheRecord)
{
    PrintOptionSet options = Options();
    options.Add(Duplex(1));
    const Bytes data(100, 0x5A);
    const std::function<int(QVXCommandUtil&)> ops[] = {
        [&](QVXCommandUtil& w) { return w.WriteBeginPage(options, 1, 3, 1); },
        [&](QVXCommandUtil& w) { return w.WriteEndPage(options, 1); },
        [&](QVXCommandUtil& w) { return w.WritePJL(options, 1); },
        [](QVXCommandUtil& w) { return w.WriteBandedBitmapHeaderMono(1, 8, 8, 17); },
        [](QVXCommandUtil& w) { return w.WriteBandedBitmapHeaderQVXC(1, 8, 8, 21, 4); },
        [&](QVXCommandUtil& w) { return w.WriteBandedData(data.data(), 100); },
        [&](QVXCommandUtil& w) { return w.WritePacketDataQVXv2(2, data.data(), 100, 60); },
        [&](QVXCommandUtil& w) { return w.WriteBandCompressedHeader(21, data.data(), 20); },
        [](QVXCommandUtil& w) { return w.WriteUEL(); },
        [](QVXCommandUtil& w) { return w.WriteExit(); },
    };
    for (size_t op = 0; op < std::size(ops); ++op) {
        qvx_test::FailingOutput all(1 << 30);
        QVXCommandUtil allWriter(all);
        ASSERT_EQ(ops[op](allWriter), 1);
        for (long k = 0; k < all.Calls(); ++k) {
            qvx_test::FailingOutput failing(k);
            QVXCommandUtil writer(failing);
            EXPECT_EQ(ops[op](writer), 0) << "op " << op << " write " << k;
            EXPECT_EQ(failing.Failed(), 1) << "op " << op << " went on after write " << k;
        }
    }
}
