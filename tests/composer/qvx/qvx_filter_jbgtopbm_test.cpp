// JBIG band filters, decoded by jbigkit's jbgtopbm: version 3 (a JBIG stream per band and
// plane, one header per sheet) and version 2 (a JBIG stream per plane over the sheet, in packets).
#include "composer/qvx/FilterSheets.h"
#include "composer/qvx/QVXCommandUtil.h"
#include "composer/qvx/QVXv2Filter.h"
#include "composer/qvx/QVXv3Filter.h"
#include "composer/qvx/ZwktRecords.h"
#include "compress/CompressorFactory.h"
#include "compress/common/JbigTools.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace TervanePDLComposer;
using namespace TervanePDLComposer::PDLComposer::QVXComposer;
using namespace qvx_test;

namespace {

constexpr unsigned int kPlaneIds[4] = {4, 1, 2, 3};

int SlotOfPlaneId(unsigned int id)
{
    return id == 4 ? 0 : static_cast<int>(id);
}

std::vector<Record> Parse(const Bytes& bytes, RecordLayout layout)
{
    std::vector<Record> records;
    std::string error;
    EXPECT_TRUE(ParseRecords(bytes, layout, &records, &error)) << error;
    return records;
}

uint32_t BihField(const Bytes& bih, size_t at)
{
    return Be32(bih, at);
}

Bytes Decode(const compress_test::ScratchDir& dir, const Bytes& jbig, size_t width)
{
    const auto pbm = compress_test::DecodeWithJbigkit(dir, jbig);
    EXPECT_TRUE(pbm);
    if (!pbm) {
        return {};
    }
    EXPECT_EQ(pbm->width, width);
    return pbm->rows;
}

// What a plane's packets say, in order.
struct PlaneStream {
    std::vector<const Record*> packets;
    Bytes data;  // the JBIG stream, without padding
};

} // namespace

// Version 3: nothing before the first band with an image; the 0x13 record with that band's JBIG
// header; per band with an image, four planes (ids 4, 1, 2, 3) that decode with the header.
TEST(QVXv3JBIG, BandsDecodeWithTheSheetHeader)
{
    compress_test::ScratchDir dir;
    const std::vector<BandKind> kinds{BandKind::White, BandKind::White, BandKind::Text, BandKind::Noise,
                                      BandKind::White, BandKind::Dither, BandKind::Text};
    for (int colour : {1, 0}) {
        SCOPED_TRACE(colour ? "colour" : "mono");
        const Sheet s = MakeSheet(620, 7 * 128 - 20, colour, kinds);
        Capture capture;
        QVXCommandUtil writer(capture.Writer());
        QVXv3Filter filter(writer, Compress::COMP_JBIG, 3);
        ASSERT_EQ(SendSheet(filter, SheetOptions(2), s, 2), 1);
        const auto records = Parse(capture.Bytes_(), RecordLayout{true, false});
        const unsigned int planes = colour ? 4 : 1;
        const unsigned int bandsWithImages = 4;  // 2, 3, 5, 6
        ASSERT_EQ(records.size(), 2 + 1 + bandsWithImages * planes);
        EXPECT_EQ(records[0].id, 0x00);
        EXPECT_EQ(records[0].fixed[13], 3);  // version
        EXPECT_EQ(records[0].fixed[14], 2);  // bits per pixel of the Resolution option
        EXPECT_EQ(records.back().id, 0x01);

        const Record& header = records[1];
        ASSERT_EQ(header.id, 0x13);
        EXPECT_EQ(header.compression, 21u);
        ASSERT_EQ(header.data.size(), 20u);
        EXPECT_EQ(BihField(header.data, 4), 620u * 8);  // XD
        EXPECT_EQ(BihField(header.data, 8), 128u);      // YD
        EXPECT_EQ(BihField(header.data, 12), 128u);     // L0
        EXPECT_EQ(header.data[19], 0x40);               // two-line template, no typical prediction

        size_t at = 2;
        for (unsigned int band : {2u, 3u, 5u, 6u}) {
            for (unsigned int p = 0; p < planes; ++p, ++at) {
                const Record& r = records[at];
                ASSERT_EQ(r.id, 0x0C);
                EXPECT_EQ(r.band, band);
                EXPECT_EQ(r.width, 620u);
                EXPECT_EQ(r.rows, 128u);
                EXPECT_EQ(r.plane, kPlaneIds[p]);
                EXPECT_EQ(r.compression, 21u);
                Bytes jbig = header.data;
                jbig.insert(jbig.end(), r.data.begin(), r.data.end());
                EXPECT_EQ(Decode(dir, jbig, 620 * 8), s.BandBytes(int(p), band)) << "band " << band << " plane " << p;
            }
        }
    }
}

// Version 2: per plane a first packet with the sheet's JBIG header, 16384-byte packets numbered
// on in the band byte, and a last packet padded to 32 bytes; each plane's packets decode to the
// whole sheet, bands without images included. A sheet of noise runs the band byte past 127.
TEST(QVXv2JBIG, PacketsOfEachPlaneDecodeToTheSheet)
{
    compress_test::ScratchDir dir;
    const std::vector<BandKind> kinds{BandKind::Noise, BandKind::White, BandKind::Text, BandKind::Noise,
                                      BandKind::Dither, BandKind::Noise};
    struct Case {
        const char* name;
        int colour, bitsPerPixel;
        unsigned int height;
        std::vector<BandKind> kinds;
        size_t minPackets;  // of each plane
    };
    const Case cases[] = {
        {"colour", 1, 1, 6 * 128 - 70, kinds, 3},
        {"mono", 0, 1, 6 * 128 - 70, kinds, 3},
        {"mono, 2 bits", 0, 2, 6 * 128 - 70, kinds, 3},
        {"mono, more than 128 packets", 0, 1, 30 * 128, {BandKind::Noise}, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int colour = c.colour;
        const Sheet s = MakeSheet(608, c.height, colour, c.kinds);
        Capture capture;
        QVXCommandUtil writer(capture.Writer());
        QVXv2Filter filter(writer, 2);
        ASSERT_EQ(SendSheet(filter, SheetOptions(c.bitsPerPixel), s, 1), 1);
        const auto records = Parse(capture.Bytes_(), RecordLayout{true, true});
        ASSERT_GE(records.size(), 3u);
        EXPECT_EQ(records.front().id, 0x00);
        EXPECT_EQ(records.front().fixed[13], 2);
        EXPECT_EQ(records.front().fixed[14], c.bitsPerPixel);  // bits per pixel of the rows
        EXPECT_EQ(records.back().id, 0x01);
        const int planes = colour ? 4 : 1;

        std::map<int, PlaneStream> streams;
        for (size_t i = 1; i + 1 < records.size(); ++i) {
            const Record& r = records[i];
            ASSERT_TRUE(r.packet);
            EXPECT_EQ(r.width, 608u);
            EXPECT_EQ(r.rows, 128u);
            EXPECT_EQ(r.compression, 19u);
            streams[SlotOfPlaneId(r.plane)].packets.push_back(&r);
        }
        ASSERT_EQ(streams.size(), size_t(planes));
        // The header packets come first, K, C, M, Y; the last packets close the sheet in that order.
        for (int p = 0; p < planes; ++p) {
            EXPECT_EQ(records[1 + p].plane, kPlaneIds[p]);
            EXPECT_EQ(records[1 + p].state, 0u);
            EXPECT_EQ(records[records.size() - 1 - planes + p].plane, kPlaneIds[p]);
            EXPECT_EQ(records[records.size() - 1 - planes + p].state, 2u);
        }
        for (auto& [slot, stream] : streams) {
            SCOPED_TRACE("plane " + std::to_string(slot));
            const auto& packets = stream.packets;
            ASSERT_GE(packets.size(), c.minPackets);
            for (size_t n = 0; n < packets.size(); ++n) {
                const Record& r = *packets[n];
                EXPECT_EQ(r.band, n & 0xFF);
                if (n == 0) {
                    EXPECT_EQ(r.state, 0u);
                    ASSERT_EQ(r.data.size(), 20u);
                    EXPECT_EQ(BihField(r.data, 4), 608u * 8);
                    EXPECT_EQ(BihField(r.data, 8), s.height);
                    EXPECT_EQ(BihField(r.data, 12), s.height);
                    EXPECT_EQ(r.data[19], 0x48);  // typical prediction on
                    stream.data = r.data;
                } else if (n + 1 < packets.size()) {
                    EXPECT_EQ(r.state, 1u);
                    EXPECT_EQ(r.data.size(), 16384u);
                    stream.data.insert(stream.data.end(), r.data.begin(), r.data.end());
                } else {
                    EXPECT_EQ(r.state, 2u);
                    EXPECT_EQ(r.data.size() % 32, 0u);
                    // The stream ends with its stripe's end marker; zeros behind it are padding.
                    size_t end = r.data.size();
                    while (end > 0 && r.data[end - 1] == 0) {
                        --end;
                    }
                    EXPECT_LT(r.data.size() - end, 32u);
                    ASSERT_GE(end, 2u);
                    EXPECT_EQ(r.data[end - 2], 0xFF);
                    EXPECT_EQ(r.data[end - 1], 0x02);
                    stream.data.insert(stream.data.end(), r.data.begin(), r.data.begin() + long(end));
                }
            }
            EXPECT_EQ(Decode(dir, stream.data, 608 * 8), s.SheetRows(slot));
        }
    }
}

// A stream that exactly fills its packets ends with a full last packet, not an empty one.
TEST(QVXv2JBIG, StreamThatFillsItsLastPacketExactly)
{
    compress_test::ScratchDir dir;
    const unsigned int widthBytes = 64;
    const unsigned int height = 300;
    // Noise in the first `noisy` bytes of the sheet, white after them; find the amount whose
    // stream is exactly one packet after its header.
    auto sheetOf = [&](size_t noisy) {
        Bytes rows(size_t{widthBytes} * 3 * 128, 0xFF);
        compress_test::Lcg rng(5);
        for (size_t i = 0; i < noisy; ++i) {
            rows[i] = rng.Byte();
        }
        return rows;
    };
    auto streamLength = [&](const Bytes& rows) {
        std::unique_ptr<Compress::ICompressor> c(Compress::CompressorFactory::create(Compress::COMP_JBIG, true, 1));
        c->init(int(widthBytes * 8), int(height), 0);
        size_t total = 0;
        c->compress(rows.data(), int(widthBytes * 8), int(height));
        total += size_t(c->getCompressedSize());
        c->finalize();
        return total + size_t(c->getCompressedSize());
    };
    Bytes rows;
    for (size_t noisy = 15000; noisy < 19200 && rows.empty(); ++noisy) {
        const Bytes candidate = sheetOf(noisy);
        if (streamLength(candidate) == 16384) {
            rows = candidate;
        }
    }
    ASSERT_FALSE(rows.empty()) << "no sheet codes into exactly one packet";

    Sheet s;
    s.widthBytes = widthBytes;
    s.height = height;
    s.hasImage = {1, 1, 1};
    s.planes[0] = rows;
    Capture capture;
    QVXCommandUtil writer(capture.Writer());
    QVXv2Filter filter(writer, 2);
    ASSERT_EQ(SendSheet(filter, SheetOptions(), s, 1), 1);
    const auto records = Parse(capture.Bytes_(), RecordLayout{true, true});
    ASSERT_EQ(records.size(), 4u);  // BeginPage, header packet, one full last packet, EndPage
    EXPECT_EQ(records[1].state, 0u);
    EXPECT_EQ(records[2].state, 2u);
    EXPECT_EQ(records[2].band, 1u);
    ASSERT_EQ(records[2].data.size(), 16384u);
    Bytes stream = records[1].data;
    stream.insert(stream.end(), records[2].data.begin(), records[2].data.end());
    EXPECT_EQ(Decode(dir, stream, widthBytes * 8), s.SheetRows(0));
}

// A sheet without any image still sends each plane's whole stream: header packet and last packet.
TEST(QVXv2JBIG, BlankSheet)
{
    compress_test::ScratchDir dir;
    const Sheet s = MakeSheet(608, 1000, 1, {BandKind::White});
    Capture capture;
    QVXCommandUtil writer(capture.Writer());
    QVXv2Filter filter(writer, 2);
    ASSERT_EQ(filter.beginPage(SheetOptions(), 1, 608, 1000, 128, 1), 1);
    ASSERT_EQ(filter.endPage(SheetOptions(), 1, 1), 1);
    const auto records = Parse(capture.Bytes_(), RecordLayout{true, true});
    ASSERT_EQ(records.size(), 2u + 8u);
    for (int p = 0; p < 4; ++p) {
        const Record& first = records[1 + p];
        const Record& last = records[5 + p];
        EXPECT_EQ(first.state, 0u);
        EXPECT_EQ(last.state, 2u);
        EXPECT_EQ(last.band, 1u);
        Bytes stream = first.data;
        stream.insert(stream.end(), last.data.begin(), last.data.end());
        while (stream.back() == 0) {
            stream.pop_back();
        }
        EXPECT_EQ(Decode(dir, stream, 608 * 8), s.SheetRows(p)) << p;
    }
}
