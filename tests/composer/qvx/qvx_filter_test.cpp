// QVX band filters without outside tools: the filter choice, the mono band filters' records
// decoded by the compressions' own decoders, refusals, and failures never reported as success.
#include "composer/base/IPDLComposer.h"
#include "composer/qvx/FilterSheets.h"
#include "composer/qvx/QVXCommandUtil.h"
#include "composer/qvx/QVXTypeFilterFactory.h"
#include "composer/qvx/QVXv1v2FixedFilter.h"
#include "composer/qvx/QVXv2Filter.h"
#include "composer/qvx/QVXv3Filter.h"
#include "composer/qvx/ZwktRecords.h"
#include "compress/common/BlockDecoders.h"
#include "compress/common/RowDecoders.h"
#include "model/document/DocumentSet.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace TervanePDLComposer;
using namespace TervanePDLComposer::PrintOptionAttribute;
using namespace TervanePDLComposer::PDLComposer::QVXComposer;
using namespace qvx_test;
using Compress::CompMode;

namespace {

std::unique_ptr<IQVXTypeFilter> MakeFilter(int version, int compression, QVXCommandUtil& writer,
                                           unsigned int* pError)
{
    PrintOptionSet options;
    options.Add(PDLType(PDLType::PDL_QVX, QVXTypeInfo("", version, compression, 0)));
    return std::unique_ptr<IQVXTypeFilter>(CreateQVXTypeFilter(options, writer, pError));
}

std::vector<Record> Parse(const Bytes& bytes, RecordLayout layout)
{
    std::vector<Record> records;
    std::string error;
    EXPECT_TRUE(ParseRecords(bytes, layout, &records, &error)) << error;
    return records;
}

Bytes DecodeMono(const Record& r, unsigned int widthBytes, unsigned int rows)
{
    if (r.compression == Compress::COMP_TIFF) {
        auto decoded = compress_test::DecodeFrameTiff(r.data, rows, widthBytes, false);
        return decoded ? *decoded : Bytes{};
    }
    auto decoded = compress_test::DecodeFbbBlock(r.data, widthBytes, rows);
    return decoded ? *decoded : Bytes{};
}

// A composer that only picks its band filter, as the QVX composer's preparation does.
class FilterChoiceComposer : public PDLComposer::IPDLComposer {
public:
    FilterChoiceComposer(PrintOptionSet& options, DataStream::IDataOutput& output, const std::atomic<int>& running,
                         IPrintingStatusMonitor& monitor)
        : IPDLComposer(options, &output, running, monitor), m_writer(output)
    {
    }
    int prepareToPrint() override
    {
        IPDLComposer::prepareToPrint();
        unsigned int error = 0;
        m_pFilter.reset(CreateQVXTypeFilter(m_rPrintOptionSet, m_writer, &error));
        if (!m_pFilter) {
            notifyError(error);
            return 0;
        }
        return 1;
    }

private:
    QVXCommandUtil m_writer;
    std::unique_ptr<IQVXTypeFilter> m_pFilter;
};

} // namespace

TEST(QVXFilterChoice, ByVersionAndCompression)
{
    using F = QVXFilterChoice;
    struct Case {
        int version, compression;
        F::Enum_Filter filter;
        CompMode mode;
    };
    const Case cases[] = {
        {1, 1, F::FILTER_FIXED, Compress::COMP_XORFBB}, {1, 4, F::FILTER_FIXED, Compress::COMP_TIFF},
        {1, 2, F::FILTER_NONE, Compress::COMP_NONE},    {1, 3, F::FILTER_NONE, Compress::COMP_NONE},
        {2, 2, F::FILTER_V2, Compress::COMP_JBIG},      {2, 1, F::FILTER_FIXED, Compress::COMP_XORFBB},
        {2, 3, F::FILTER_NONE, Compress::COMP_NONE},    {2, 4, F::FILTER_NONE, Compress::COMP_NONE},
        {3, 3, F::FILTER_V3, Compress::COMP_JBIG},      {3, 1, F::FILTER_V3, Compress::COMP_XORFBB},
        {3, 2, F::FILTER_NONE, Compress::COMP_NONE},    {3, 4, F::FILTER_NONE, Compress::COMP_NONE},
        {7, 3, F::FILTER_V3, Compress::COMP_JBIG},      {0, 1, F::FILTER_V3, Compress::COMP_XORFBB},
        {-1, 0, F::FILTER_NONE, Compress::COMP_NONE},
    };
    for (const Case& c : cases) {
        const QVXFilterChoice choice = ChooseQVXTypeFilter(c.version, c.compression);
        EXPECT_EQ(choice.filter, c.filter) << c.version << "/" << c.compression;
        EXPECT_EQ(choice.mode, c.mode) << c.version << "/" << c.compression;
        Capture capture;
        QVXCommandUtil writer(capture.Writer());
        unsigned int error = 0;
        const auto filter = MakeFilter(c.version, c.compression, writer, &error);
        EXPECT_EQ(filter != nullptr, c.filter != F::FILTER_NONE);
        EXPECT_EQ(error, filter ? 0u : unsigned(IPrintingStatusMonitor::ERROR_COMPRESSION_NOT_VALID));
    }
    Capture capture;
    QVXCommandUtil writer(capture.Writer());
    unsigned int error = 0;
    PrintOptionSet noSettings;
    noSettings.Add(PDLType(PDLType::PDL_QVX));
    EXPECT_EQ(CreateQVXTypeFilter(noSettings, writer, &error), nullptr);
    EXPECT_EQ(error, unsigned(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA));
    error = 0;
    EXPECT_EQ(CreateQVXTypeFilter(PrintOptionSet(), writer, &error), nullptr);
    EXPECT_EQ(error, unsigned(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA));
}

// Version 1 with compression choice 2 ends the job with (7, 6) before any output is opened.
TEST(QVXFilterChoice, CompressionNotValidForTheVersionEndsTheJob)
{
    TpcTest::EventLog log;
    TpcTest::RecordingStream stream(&log);
    TpcTest::RecordingMonitor monitor(&log);
    DataStream::OutputDataStreamBigEndian output(stream);
    PrintOptionSet options = SheetOptions();
    options.Add(PDLType(PDLType::PDL_QVX, QVXTypeInfo("", 1, 2, 0)));
    std::atomic<int> running{1};
    FilterChoiceComposer composer(options, output, running, monitor);
    EXPECT_EQ(composer.generate(PageData::DocumentSet()), 0);
    EXPECT_EQ(log.text, "(7,6)");
    EXPECT_TRUE(stream.bytes.empty());
}

// The mono filters: BeginPage, a band header and data for each band with an image (plane 0 only),
// EndPage; every band decodes back to its plane rows.
TEST(QVXMonoFilters, RecordsDecodeToPlaneZero)
{
    struct Case {
        int version, compression, colour, bitsPerPixel;
        unsigned int bitsByte;  // bits per pixel in BeginPage
    };
    const Case cases[] = {
        {1, 1, 0, 1, 1}, {1, 4, 1, 1, 1}, {1, 4, 0, 1, 1}, {2, 1, 1, 1, 1},
        {1, 1, 0, 2, 2}, {1, 4, 0, 2, 2}, {2, 1, 0, 2, 2},
        {3, 1, 0, 1, 1}, {3, 1, 1, 2, 2}, {5, 1, 0, 2, 2},
    };
    const Sheet sheet = MakeSheet(608, 700, 0,
                                  {BandKind::Text, BandKind::White, BandKind::Dither, BandKind::Noise, BandKind::Text});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.compression) + " colour " +
                     std::to_string(c.colour));
        Sheet s = sheet;
        s.colour = c.colour;
        Capture capture;
        QVXCommandUtil writer(capture.Writer());
        unsigned int error = 0;
        const auto filter = MakeFilter(c.version, c.compression, writer, &error);
        ASSERT_TRUE(filter);
        ASSERT_EQ(SendSheet(*filter, SheetOptions(c.bitsPerPixel), s, 3), 1);
        const auto records = Parse(capture.Bytes_(), RecordLayout{});
        ASSERT_EQ(records.size(), 2u + 5u);  // bands 0, 2, 3, 4, 5 have images
        EXPECT_EQ(records.front().id, 0x00);
        EXPECT_EQ(records.front().fixed[13], c.version);
        EXPECT_EQ(records.front().fixed[14], c.bitsByte);
        EXPECT_EQ(records.front().fixed[1] << 8 | records.front().fixed[2], 3);
        EXPECT_EQ(records.back().id, 0x01);
        EXPECT_EQ(records.back().fixed, (Bytes{0x00, 0x03}));
        const unsigned int expectedBands[] = {0, 2, 3, 4, 5};
        for (size_t i = 0; i < 5; ++i) {
            const Record& r = records[1 + i];
            EXPECT_EQ(r.id, 0x0C);
            EXPECT_EQ(r.band, expectedBands[i]);
            EXPECT_EQ(r.width, 608u * 8);
            EXPECT_EQ(r.rows, 128u);
            EXPECT_EQ(r.compression, c.compression == 4 ? 14u : 17u);
            EXPECT_EQ(DecodeMono(r, 608, 128), s.BandBytes(0, r.band)) << "band " << r.band;
        }
    }
}

TEST(QVXMonoFilters, BandFiveHeaderBytes)
{
    const Sheet s = MakeSheet(608, 6814, 0, {BandKind::White, BandKind::White, BandKind::White, BandKind::White,
                                             BandKind::White, BandKind::Text});
    Capture capture;
    QVXCommandUtil writer(capture.Writer());
    QVXv1v2FixedFilter filter(writer, Compress::COMP_XORFBB, 1);
    ASSERT_EQ(filter.beginPage(SheetOptions(), 0, 608, 6814, 128, 1), 1);
    const unsigned char* planes[1] = {s.Band(0, 5)};
    ASSERT_EQ(filter.sendBandData(5, 0, planes, s.PlaneSize(), 608, 128, 1), 1);
    const Bytes& b = capture.Bytes_();
    ASSERT_GT(b.size(), 17u + 7u);
    EXPECT_EQ(Bytes(b.begin() + 17, b.begin() + 24), (Bytes{0x0C, 0x05, 0x13, 0x00, 0x00, 0x80, 0x11}));
}

// XOR-FBB bands coded by the filter's band coders, out of order, and written in order give the
// records of sendBandData; the other compressions have no band coder. A band written apart
// fails as sendBandData would, before any byte of it.
TEST(QVXMonoFilters, BandsCodedApartGiveTheRecordsOfSendBandData)
{
    const Sheet s = MakeSheet(608, 700, 0,
                              {BandKind::Text, BandKind::White, BandKind::Dither, BandKind::Noise, BandKind::Text});
    for (auto [version, compression] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 1}, std::pair{1, 4},
                                        std::pair{2, 2}, std::pair{3, 3}}) {
        SCOPED_TRACE(std::to_string(version) + "/" + std::to_string(compression));
        Capture plain;
        QVXCommandUtil plainWriter(plain.Writer());
        unsigned int error = 0;
        const auto plainFilter = MakeFilter(version, compression, plainWriter, &error);
        ASSERT_EQ(SendSheet(*plainFilter, SheetOptions(), s), 1);

        Capture apart;
        QVXCommandUtil writer(apart.Writer());
        const auto filter = MakeFilter(version, compression, writer, &error);
        auto coderA = filter->makeBandCoder();
        auto coderB = filter->makeBandCoder();
        if (compression != 1) {
            EXPECT_FALSE(coderA);
            continue;
        }
        ASSERT_TRUE(coderA && coderB);
        std::vector<Bytes> coded(s.Bands());
        for (unsigned int b = s.Bands(); b-- > 0;) {
            if (s.hasImage[b]) {
                ASSERT_TRUE(filter->codeBand(b % 2 ? *coderA : *coderB, s.Band(0, b), s.widthBytes, s.bandRows, coded[b]));
            }
        }
        ASSERT_EQ(filter->beginPage(SheetOptions(), s.colour, s.widthBytes, s.height, s.bandRows, 1), 1);
        for (unsigned int b = 0; b < s.Bands(); ++b) {
            if (s.hasImage[b]) {
                ASSERT_EQ(filter->sendCodedBand(b, s.Band(0, b), s.PlaneSize(), s.widthBytes, s.bandRows, &coded[b]), 1);
            }
        }
        ASSERT_EQ(filter->endPage(SheetOptions(), s.colour, 1), 1);
        EXPECT_TRUE(apart.Bytes_() == plain.Bytes_());

        Capture failing;
        QVXCommandUtil failingWriter(failing.Writer());
        const auto refusing = MakeFilter(version, compression, failingWriter, &error);
        struct Refusal {
            const char* what;
            bool begun;
            unsigned int planeSize;
            const Bytes* coded;
            unsigned int error;
        } refusals[] = {
            {"before the sheet", false, s.PlaneSize(), &coded[0], IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA},
            {"plane too small", true, s.PlaneSize() - 1, &coded[0], IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA},
            {"not coded", true, s.PlaneSize(), nullptr, IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT},
        };
        for (const Refusal& r : refusals) {
            if (r.begun && failing.Bytes_().empty()) {
                ASSERT_EQ(refusing->beginPage(SheetOptions(), 0, s.widthBytes, s.height, s.bandRows, 1), 1);
            }
            const size_t before = failing.Bytes_().size();
            EXPECT_EQ(refusing->sendCodedBand(0, s.Band(0, 0), r.planeSize, s.widthBytes, s.bandRows, r.coded), 0)
                << r.what;
            EXPECT_EQ(refusing->getErrorCode(), r.error) << r.what;
            EXPECT_EQ(failing.Bytes_().size(), before) << r.what;
        }
    }
}

// A blank sheet: BeginPage and EndPage with nothing between them, in every filter.
TEST(QVXFilters, BlankSheetOfOneCopy)
{
    for (auto [version, compression] : {std::pair{1, 1}, std::pair{1, 4}, std::pair{3, 3}, std::pair{3, 1}}) {
        Capture capture;
        QVXCommandUtil writer(capture.Writer());
        unsigned int error = 0;
        const auto filter = MakeFilter(version, compression, writer, &error);
        const Sheet s = MakeSheet(608, 300, 1, {BandKind::White});
        ASSERT_EQ(SendSheet(*filter, SheetOptions(), s, 1), 1);
        const auto records = Parse(capture.Bytes_(), RecordLayout{});
        ASSERT_EQ(records.size(), 2u) << version << "/" << compression;
        EXPECT_EQ(records[0].id, 0x00);
        EXPECT_EQ(records[1].id, 0x01);
    }
}

// Sheets and bands that the records cannot describe are refused before anything is written.
TEST(QVXFilters, RefusedGeometry)
{
    struct Case {
        int version, compression;
        unsigned int widthBytes, height, bandRows;
    };
    const Case refused[] = {
        {1, 1, 8192, 300, 128},      // 65536 bits in the mono band header
        {3, 1, 8192, 300, 128},
        {3, 3, 65536, 300, 128},     // bytes in the colour band header
        {2, 2, 65536, 300, 128},
        {1, 4, 608, 257 * 128, 128}, // 257 bands for the band byte
        {3, 3, 608, 256 * 128 + 1, 128},
        {1, 1, 608, 300, 0},
        {2, 2, 608, 0, 128},
    };
    for (const Case& c : refused) {
        Capture capture;
        QVXCommandUtil writer(capture.Writer());
        unsigned int error = 0;
        const auto filter = MakeFilter(c.version, c.compression, writer, &error);
        EXPECT_EQ(filter->beginPage(SheetOptions(), 0, c.widthBytes, c.height, c.bandRows, 1), 0)
            << c.version << " " << c.widthBytes << " " << c.height;
        EXPECT_EQ(filter->getErrorCode(), unsigned(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA));
        EXPECT_TRUE(capture.Bytes_().empty());
    }
    // The largest that fit.
    const Case fitting[] = {{1, 1, 8191, 256 * 128, 128}, {3, 3, 65535, 128, 128}};
    for (const Case& c : fitting) {
        Capture capture;
        QVXCommandUtil writer(capture.Writer());
        unsigned int error = 0;
        const auto filter = MakeFilter(c.version, c.compression, writer, &error);
        EXPECT_EQ(filter->beginPage(SheetOptions(), 0, c.widthBytes, c.height, c.bandRows, 1), 1) << c.widthBytes;
    }
}

// Planes smaller than the band, a missing plane, or a band before beginPage: refused, no bytes.
TEST(QVXFilters, RefusedBands)
{
    const Sheet s = MakeSheet(64, 256, 1, {BandKind::Text});
    for (auto [version, compression] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 3}, std::pair{3, 1}}) {
        SCOPED_TRACE(std::to_string(version) + "/" + std::to_string(compression));
        Capture capture;
        QVXCommandUtil writer(capture.Writer());
        unsigned int error = 0;
        const auto filter = MakeFilter(version, compression, writer, &error);
        const unsigned char* planes[4] = {s.Band(0, 0), s.Band(1, 0), s.Band(2, 0), s.Band(3, 0)};
        EXPECT_EQ(filter->sendBandData(0, 1, planes, s.PlaneSize(), 64, 128, 1), 0);
        ASSERT_EQ(filter->beginPage(SheetOptions(), 1, 64, 256, 128, 1), 1);
        const size_t begun = capture.Bytes_().size();
        EXPECT_EQ(filter->sendBandData(0, 1, planes, s.PlaneSize() - 1, 64, 128, 1), 0);
        EXPECT_EQ(filter->getErrorCode(), unsigned(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA));
        const unsigned char* missing[4] = {s.Band(0, 0), nullptr, nullptr, nullptr};
        const unsigned char* const* forFilter = compression == 1 ? nullptr : missing;
        EXPECT_EQ(filter->sendBandData(0, 1, forFilter, s.PlaneSize(), 64, 128, 1), 0);
        EXPECT_EQ(capture.Bytes_().size(), begun);
    }
}

// A band the page's JBIG stream cannot take (wider than the sheet) is a compression failure.
TEST(QVXFilters, FailedCompressionIsNeverSuccess)
{
    const Sheet wide = MakeSheet(80, 256, 0, {BandKind::Noise});
    Capture capture;
    QVXCommandUtil writer(capture.Writer());
    QVXv2Filter filter(writer, 2);
    ASSERT_EQ(filter.beginPage(SheetOptions(), 0, 64, 256, 128, 1), 1);
    const size_t begun = capture.Bytes_().size();
    const unsigned char* planes[1] = {wide.Band(0, 0)};
    EXPECT_EQ(filter.sendBandData(0, 0, planes, wide.PlaneSize(), 80, 128, 1), 0);
    EXPECT_EQ(filter.getErrorCode(), unsigned(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT));
    EXPECT_EQ(capture.Bytes_().size(), begun);
}

// Whichever write fails, the sheet fails with an output error, and nothing is written after it.
TEST(QVXFilters, EveryFailedWriteFailsTheSheet)
{
    const Sheet s = MakeSheet(16, 300, 1, {BandKind::Noise, BandKind::White, BandKind::Text});
    for (auto [version, compression] :
         {std::pair{1, 1}, std::pair{1, 4}, std::pair{2, 2}, std::pair{3, 3}, std::pair{3, 1}}) {
        SCOPED_TRACE(std::to_string(version) + "/" + std::to_string(compression));
        long calls = 0;
        {
            FailingOutput all(1L << 40);
            QVXCommandUtil writer(all);
            unsigned int error = 0;
            const auto filter = MakeFilter(version, compression, writer, &error);
            ASSERT_EQ(SendSheet(*filter, SheetOptions(), s), 1);
            calls = all.Calls();
        }
        ASSERT_GT(calls, 10);
        for (long k = 0; k < calls; ++k) {
            FailingOutput failing(k);
            QVXCommandUtil writer(failing);
            unsigned int error = 0;
            const auto filter = MakeFilter(version, compression, writer, &error);
            EXPECT_EQ(SendSheet(*filter, SheetOptions(), s), 0) << "write " << k;
            EXPECT_EQ(filter->getErrorCode(), unsigned(IPrintingStatusMonitor::ERROR_OUTPUT_STREAM)) << k;
            EXPECT_EQ(failing.Failed(), 1) << "went on after write " << k;
        }
    }
}
