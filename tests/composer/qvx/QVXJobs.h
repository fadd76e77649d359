// Whole QVX jobs for the composer tests: a JPEG picture made with cjpeg, a colour-table file,
// a composer that records the frame buffer's bands, the planes the colour engine makes of
// those bands (worked out through the engine's own C interface), and a reader that decodes a
// job's ZWKT records back into planes with the compress tests' decoders and jbgtopbm.
#pragma once

#include <gtest/gtest.h>

#include "colour/ZOLTInterface.h"
#include "colour/ZOLTTypes.h"
#include "colour/StageFixture.h"
#include "colour/cts/CTSFixture.h"
#include "composer/qvx/QVXComposer.h"
#include "composer/qvx/ZwktRecords.h"
#include "compress/CompMode.h"
#include "compress/common/BlockDecoders.h"
#include "compress/common/JbigTools.h"
#include "compress/common/RowDecoders.h"
#include "model/option/AllAttributes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace qvx_job_test {

using namespace TervanePDLComposer::PrintOptionAttribute;
using TervanePDLComposer::Common::Types::NPX_MARGIN;
using TervanePDLComposer::Common::Types::NPX_SIZE;
using TervanePDLComposer::PDLComposer::QVXComposer::QVXComposer;
using qvx_test::Bytes;
using Planes = std::array<Bytes, 4>;

// A 160 x 120 JPEG of colour ramps with a white stripe, so bands hold ink of every plane.
inline std::string MakeRampJpeg(const std::string& dir)
{
    {
        std::ofstream ppm(dir + "/ramp.ppm", std::ios::binary);
        ppm << "P6\n160 120\n255\n";
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                const bool white = y >= 50 && y < 62;
                ppm.put(char(white ? 255 : x * 255 / 159))
                    .put(char(white ? 255 : y * 255 / 119))
                    .put(char(white ? 255 : (x + y) % 256));
            }
        }
    }
    const std::string command =
        "cjpeg -quality 95 -outfile '" + dir + "/ramp.jpg' '" + dir + "/ramp.ppm'";
    return std::system(command.c_str()) == 0 ? dir + "/ramp.jpg" : std::string();
}

// RGB to CMYK with C = R, M = G, Y = B and no black, as a new-style 3D table (id 5).
inline Bytes LinearCTS(bool bigEndian)
{
    std::vector<std::uint8_t> nodes;
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b)
                for (int v : {16 * r, 16 * g, 16 * b, 255})
                    nodes.push_back(static_cast<std::uint8_t>(std::min(255, v)));
    ctsfix::Entry entry;
    entry.id = 5;
    entry.signature = stagefix::Sig({});
    entry.payload = stagefix::NewTable({}, {17, 4, 1}, nodes);
    ctsfix::File file;
    file.entries = {entry};
    return ctsfix::Build(file, bigEndian);
}

// A scratch folder with the picture and the colour-table file; removed with its files.
class JobFolder {
public:
    JobFolder() : cts(folder.Write("linear.cts", LinearCTS(true)))
    {
        if (!folder.path().empty())
            jpeg = MakeRampJpeg(folder.path());
    }
    std::string Write(const std::string& name, const Bytes& data) const { return folder.Write(name, data); }
    const std::string& dir() const { return folder.path(); }

    ctsfix::TempFolder folder;
    std::string cts;
    std::string jpeg;  // empty when cjpeg failed
};

struct Band {
    int index, width, height, widthBytes, hasImage;
    Bytes bytes;
};

// The composer, recording every band the frame buffer hands it.
class RecordingComposer : public QVXComposer {
public:
    using QVXComposer::QVXComposer;
    std::vector<Band> bands;
    int completedToMakeBandDataFB(int band, unsigned char* buffer, int width, int height, int widthBytes,
                                  int hasImage) override
    {
        bands.push_back({band, width, height, widthBytes, hasImage,
                         Bytes(buffer, buffer + size_t(height) * size_t(widthBytes))});
        return QVXComposer::completedToMakeBandDataFB(band, buffer, width, height, widthBytes, hasImage);
    }
};

struct JobSettings {
    int version = 3, compression = 3;
    int dpi = 600;  // 0: no Resolution option
    int bits = 1;
    int colour = 1;
    int widthAlign = 0;
    std::string cts;
    int blackOptimisation = 0;  // 1 adds the BlackOptimizer option (colour jobs)
};

// Whether the job's version and compression choice code its planes in JBIG.
inline bool IsJbig(const JobSettings& s)
{
    return s.compression == 2 || (s.version != 1 && s.version != 2 && s.compression == 3);
}

inline void AddOptions(PrintOptionSet& options, const JobSettings& s, NPX_SIZE paper, int paperId = 70)
{
    options.Add(PDLType(PDLType::PDL_QVX, QVXTypeInfo(s.cts.c_str(), s.version, s.compression, s.widthAlign)));
    options.Add(Media(static_cast<Media::Enum_MediaSize>(paperId), 1, paper, NPX_MARGIN{50, 50, 50, 50}, 0));
    options.Add(Chromaticity(s.colour));
    if (s.blackOptimisation)
        options.Add(BlackOptimizer(1));
    if (s.dpi != 0)
        options.Add(Resolution(unsigned(s.dpi), unsigned(s.dpi), static_cast<Resolution::Enum_BitsPerPixelType>(s.bits)));
}

// The planes of every band of one sheet, as the colour engine makes them from the sheet's
// frame-buffer bands: a handle per sheet, the bands with images converted in order, each
// engine plane row copied into a plane row of widthBytes (cut or padded with white).
inline std::vector<Planes> EnginePlanes(const std::vector<Band>& sheet, const JobSettings& s, unsigned int widthBytes,
                                        unsigned int deviceHeight)
{
    const int k = s.dpi == 300 ? 1 : 2;
    const int planes = s.colour ? 4 : 1;
    const char* format = s.colour ? (s.bits == 1 ? "KCMY1X4" : "KCMY2X4") : (s.bits == 1 ? "BLACK1" : "BLACK2");
    const std::int32_t code = s.colour ? (s.bits == 1 ? ZOLT::KCMY1X4 : ZOLT::KCMY2X4)
                                       : (s.bits == 1 ? ZOLT::BLACK1 : ZOLT::BLACK2);
    ZOLT::TZOLTReturnFlag flag{};
    const std::string creation = s.cts.empty() ? std::string() : "S_CTSFULLNAME=\"" + s.cts + "\"";
    void* h = IPFW_CreateHandle(creation.c_str(), &flag);
    EXPECT_NE(h, nullptr);
    ZOLT::TZOLTReturnInfo info{};
    const std::string conversion = std::string("ID_INPUTFORMAT=BGR24,ID_OUTPUTFORMAT=") + format +
                                   ",ID_RESOLUTION=6X6X" + std::to_string(s.bits) +
                                   ",N_SOURCEHEIGHT=" + std::to_string(deviceHeight) +
                                   ",N_BLACKOPT=" + std::to_string(s.colour ? s.blackOptimisation : 0);
    EXPECT_EQ(IPFW_InitializeConversion(h, conversion.c_str(), &info), 1);
    std::vector<Planes> out;
    for (const Band& b : sheet) {
        Planes p;
        for (int i = 0; i < planes; ++i)
            p[i].assign(size_t{128} * widthBytes, 0xFF);
        if (b.hasImage) {
            Bytes pixels = b.bytes;
            ZOLT::TZOLTImageDataInfo in{ZOLT::BGR24, b.width, b.height, b.widthBytes,
                                        int(pixels.size()), pixels.data(), 0, 0, {}};
            const int w = b.width * k, rows = b.height * k;
            const int rowBytes = (w + 7) / 8 * s.bits;
            ZOLT::TZOLTImageDataInfo dev{code, w, rows, rowBytes, rowBytes * rows * planes, nullptr, 0, 0, {}};
            IPFW_Process(h, 3, &in, &dev);
            EXPECT_NE(dev.pData, nullptr);
            if (dev.pData != nullptr)
                for (int i = 0; i < planes; ++i)
                    for (int r = 0; r < std::min(rows, 128); ++r)
                        std::memcpy(&p[i][size_t(r) * widthBytes], dev.pData + size_t(i * rows + r) * rowBytes,
                                    std::min<size_t>(widthBytes, size_t(rowBytes)));
        }
        out.push_back(std::move(p));
    }
    IPFW_ReleaseHandle(h);
    return out;
}

// One sheet as read back from the records: the planes of every band that was sent (fixed
// and version-3 filters), or each plane's whole-sheet rows (version-2 filter).
struct DecodedSheet {
    std::map<unsigned int, Planes> bands;
    Planes sheetRows;
    std::vector<qvx_test::Record> pageRecords;  // BeginPage and EndPage
};

inline int SlotOfPlane(unsigned int id)
{
    return id == 4 ? 0 : int(id);
}

inline Bytes DecodeJbig(const compress_test::ScratchDir& dir, const Bytes& jbig, size_t width)
{
    const auto pbm = compress_test::DecodeWithJbigkit(dir, jbig);
    if (!pbm || pbm->width != width)
        return {};
    return pbm->rows;
}

// The records between "ENTER LANGUAGE = ZWKT" and the closing UEL, decoded; false with the
// reason when they do not hold together.
inline bool DecodeJob(const Bytes& stream, const JobSettings& s, unsigned int widthBytes, std::vector<DecodedSheet>& sheets,
                      std::string& error)
{
    static const std::string kEnter = "@PJL ENTER LANGUAGE = ZWKT\r\n";
    static const std::string kUEL = "\x1b%-12345X";
    const std::string text(stream.begin(), stream.end());
    const size_t start = text.find(kEnter);
    if (start == std::string::npos || text.size() < start + kEnter.size() + kUEL.size() ||
        text.compare(text.size() - kUEL.size(), kUEL.size(), kUEL) != 0 || text.rfind(kUEL, 0) != 0) {
        error = "no UEL, ENTER LANGUAGE or closing UEL";
        return false;
    }
    const Bytes body(stream.begin() + long(start + kEnter.size()), stream.end() - long(kUEL.size()));
    const bool jbig = IsJbig(s);
    const bool v2 = s.version == 2 && s.compression == 2;
    std::vector<qvx_test::Record> records;
    if (!qvx_test::ParseRecords(body, qvx_test::RecordLayout{jbig, v2}, &records, &error))
        return false;
    if (records.empty() || records.back().id != 0x09) {
        error = "no Exit record at the end";
        return false;
    }
    compress_test::ScratchDir dir;
    Bytes header;
    std::array<Bytes, 4> streams;
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        const qvx_test::Record& r = records[i];
        if (r.id == 0x00) {
            sheets.emplace_back();
            sheets.back().pageRecords.push_back(r);
            header.clear();
            streams = {};
            continue;
        }
        if (sheets.empty()) {
            error = "a record before BeginPage";
            return false;
        }
        DecodedSheet& sheet = sheets.back();
        if (r.id == 0x01) {
            sheet.pageRecords.push_back(r);
            if (v2)
                for (int p = 0; p < 4; ++p)
                    if (!streams[p].empty())
                        sheet.sheetRows[p] = DecodeJbig(dir, streams[p], size_t{widthBytes} * 8);
        } else if (r.id == 0x13) {
            header = r.data;
        } else if (r.id == 0x0C && v2) {
            // The padding of the last packet is zeros behind the stream's end marker.
            Bytes data = r.data;
            if (r.state == 2)
                while (data.size() > 2 && data.back() == 0)
                    data.pop_back();
            Bytes& plane = streams[SlotOfPlane(r.plane)];
            plane.insert(plane.end(), data.begin(), data.end());
        } else if (r.id == 0x0C && jbig) {
            Bytes whole = header;
            whole.insert(whole.end(), r.data.begin(), r.data.end());
            sheet.bands[r.band][SlotOfPlane(r.plane)] = DecodeJbig(dir, whole, size_t{widthBytes} * 8);
        } else if (r.id == 0x0C) {
            Bytes rows;
            if (r.compression == TervanePDLComposer::Compress::COMP_TIFF) {
                auto decoded = compress_test::DecodeFrameTiff(r.data, 128, widthBytes, false);
                rows = decoded ? *decoded : Bytes{};
            } else {
                auto decoded = compress_test::DecodeFbbBlock(r.data, widthBytes, 128);
                rows = decoded ? *decoded : Bytes{};
            }
            sheet.bands[r.band][0] = rows;
        } else {
            error = "unexpected record " + std::to_string(r.id);
            return false;
        }
    }
    return true;
}

// Decodes the job and compares every sheet with the colour engine's planes of its bands:
// planes 0-3 (colour JBIG) or plane 0, for the bands with images (bands without images send
// nothing), or each plane's whole sheet for the version-2 stream.
inline void ExpectPlanesAreTheEngines(const Bytes& stream, const std::vector<Band>& bands, const JobSettings& s,
                                      unsigned int widthBytes, unsigned int deviceHeight, size_t sheetCount)
{
    std::vector<DecodedSheet> sheets;
    std::string error;
    ASSERT_TRUE(DecodeJob(stream, s, widthBytes, sheets, error)) << error;
    ASSERT_EQ(sheetCount, sheets.size());
    ASSERT_EQ(0u, bands.size() % sheetCount);
    const size_t perSheet = bands.size() / sheetCount;
    const bool jbig = IsJbig(s);
    const bool v2 = s.version == 2 && s.compression == 2;
    const int planes = s.colour && jbig ? 4 : 1;
    // Compressions other than JBIG carry the K plane alone: such jobs are converted in mono.
    JobSettings converted = s;
    converted.colour = planes == 4 ? 1 : 0;
    for (size_t n = 0; n < sheetCount; ++n) {
        SCOPED_TRACE("sheet " + std::to_string(n));
        const std::vector<Band> sheetBands(bands.begin() + long(n * perSheet), bands.begin() + long((n + 1) * perSheet));
        const std::vector<Planes> expected = EnginePlanes(sheetBands, converted, widthBytes, deviceHeight);
        const DecodedSheet& got = sheets[n];
        ASSERT_EQ(2u, got.pageRecords.size());
        if (v2) {
            for (int p = 0; p < planes; ++p) {
                Bytes rows;
                for (const Planes& b : expected)
                    rows.insert(rows.end(), b[p].begin(), b[p].end());
                rows.resize(size_t{deviceHeight} * widthBytes);
                EXPECT_TRUE(rows == got.sheetRows[p]) << "plane " << p;
            }
            continue;
        }
        size_t withImages = 0;
        for (size_t b = 0; b < sheetBands.size(); ++b) {
            if (!sheetBands[b].hasImage) {
                EXPECT_EQ(0u, got.bands.count(unsigned(b))) << "band " << b << " has no image but was sent";
                continue;
            }
            ++withImages;
            const auto it = got.bands.find(unsigned(b));
            ASSERT_NE(it, got.bands.end()) << "band " << b;
            for (int p = 0; p < planes; ++p)
                EXPECT_TRUE(expected[b][p] == it->second[p]) << "band " << b << " plane " << p;
        }
        EXPECT_GT(withImages, 0u);
        EXPECT_EQ(withImages, got.bands.size());
    }
}

} // namespace qvx_job_test
