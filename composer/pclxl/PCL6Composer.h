// Composer for PCL XL: every image of a page is its own raster image, placed, turned and
// scaled by the printer, with rows sent as delta-row or run-length bands, one JPEG per band,
// or the whole image as one JPEG (a JPEG file passes through unchanged).
#pragma once

#include "composer/base/BandWorkers.h"
#include "composer/base/IPDLComposer.h"
#include "model/datastream/IWriteStreamNotifier.h"
#include "composer/pclxl/FilePathMappingTable.h"
#include "composer/pclxl/PCL6CommandUtil.h"
#include "model/common/NPX_Types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ZephImgLib {
class IOStream;
template <typename T>
class SharedPtr;
class Scaler;
} // namespace ZephImgLib

namespace TervanePDLComposer {
namespace DataStream {
class IOutputStream;
}
namespace PageData {
class ImageData;
class PrintDataController;
} // namespace PageData

namespace PDLComposer::PCL6Composer {

// The 16-bit values that one image puts into the stream, worked out before its page starts.
struct ImagePlacement {
    int16_t originX = 0, originY = 0;           // SetPageOrigin at the image's anchor
    uint16_t sourceWidth = 0, sourceHeight = 0;  // BeginImage: the rows that are sent
    uint16_t destWidth = 0, destHeight = 0;      // BeginImage: the drawn size, unturned
    // Cropped whole image: the shift of the whole picture and the window it is clipped to.
    bool clipped = false;
    int16_t shiftX = 0, shiftY = 0;
    int16_t clipX1 = 0, clipY1 = 0, clipX2 = 0, clipY2 = 0;
};

class PCL6Composer : public IPDLComposer, public DataStream::IWriteStreamNotifier {
public:
    // Bytes of whole-image JPEG between two progress reports.
    static constexpr uint32_t kProgressStep = 100000;
    static constexpr uint32_t kBaseBandRows = 64;
    // Fewest rows of a band coded by one worker.
    static constexpr uint32_t kMinRowsPerRun = 8;

    // Luminance and chrominance quantisation tables of every JPEG this composer makes.
    static const uint32_t kLuminanceTable[64];
    static const uint32_t kChrominanceTable[64];

    PCL6Composer(PrintOptionAttribute::PrintOptionSet& options, DataStream::IOutputStream& stream,
                 const std::atomic<int>& running, IPrintingStatusMonitor& monitor);
    ~PCL6Composer() override;

    int prepareToPrint() override;
    int beginJob(unsigned int totalSheets) override;
    int endJob(unsigned int totalSheets) override;
    int beginPage(unsigned int page, const PageData::IDocument* sheet, unsigned short uncollatedCopies) override;
    int endPage(unsigned int page, const PageData::IDocument* sheet, unsigned short uncollatedCopies) override;
    int printBlankPage() override;
    int printPage(const PageData::IDocument* sheet) override;
    void NotifyWriteStatus(unsigned int bytes) override;

    // Rows of a band for a source width: at least 64, else about 256 KiB of 24-bit rows.
    static uint32_t BandRowsFor(uint32_t sourceWidth);
    // The corner of the draw area that the image's turned origin falls on.
    static Common::Types::NPX_POSITION getPosition(const PageData::ImageData& image);
    // The job's compression: PCL6TypeInfo's, or delta row without one.
    static int compressionOf(const PrintOptionAttribute::PrintOptionSet& options);
    // Fills the placement of an image that has a layout; null when all fits, else the name of
    // the first value that does not fit its field.
    static const char* planImage(const PageData::ImageData& image, int compression, ImagePlacement& placement);

private:
    // 1 when the page's images fit the stream's fields and no JPEG file that a whole-image
    // page sends as it is ends before its last row; else logged, error 99 or 7 and 0.
    int checkPageFields(const PageData::IDocument* sheet);
    // True for an image file whose JPEG data ends before its last row (logged); such a file
    // would pass through to the printer undecoded.
    static bool JPGFileEndsEarly(const PageData::ImageData& image);
    int writeImageData(const PageData::ImageData& image);
    int writeInitImageInfo(const PageData::ImageData& image, const ImagePlacement& placement, int compression);
    int writeCompressedImageData(const PageData::ImageData& image, const ImagePlacement& placement, int compression);
    int writeBandedImage(const PageData::ImageData& image, const ImagePlacement& placement, int compression);
    int writeDataUsingBanded(const PageData::ImageData& image, PageData::PrintDataController& source,
                             const ImagePlacement& placement, int compression);
    int writeBandData(uint32_t firstRow, uint32_t rows, enumCompressMode mode, const unsigned char* data,
                      uint64_t length);
    // As above for codes made in parts: one block of embedded data, the parts in order.
    struct DataPart {
        const unsigned char* data;
        uint64_t length;
    };
    int writeBandData(uint32_t firstRow, uint32_t rows, enumCompressMode mode, const DataPart* parts, size_t count);
    // A band's coding for the compression (delta row, run length or JPEG), on any thread; false
    // when it failed. mode gets the band's compression mode.
    static bool CodeBand(int compression, const unsigned char* band, uint32_t firstRow, uint32_t rows,
                         uint32_t rowSize, uint32_t width, std::vector<unsigned char>& out, enumCompressMode& mode);
    // The log line of a band whose coding failed.
    static const char* CodeFailure(int compression);
    // A band coded and written on the job's thread.
    int writeBand(int compression, uint32_t firstRow, uint32_t rows, const unsigned char* band, uint32_t rowSize,
                  const ImagePlacement& placement);
    // A coded band's commands and data (a JPEG band as an image of its own).
    int writeCodedBand(int compression, uint32_t firstRow, uint32_t rows, const ImagePlacement& placement,
                       const std::vector<unsigned char>& out, enumCompressMode mode);
    // The band read into band (got rows from first) coded on the worker pool, written in order.
    int queueBand(std::shared_ptr<std::vector<unsigned char>> band, int compression, uint32_t first, uint32_t got,
                  uint32_t rowSize, const ImagePlacement& placement);
    // A zeroed band buffer: the one last handed over when it has the size, else a new one.
    std::shared_ptr<std::vector<unsigned char>> takeBandBuffer(uint64_t bytes);
    int writeFullImage(const PageData::ImageData& image, const ImagePlacement& placement);
    int writeFullImageJPG(const PageData::ImageData& image, uint32_t sourceHeight);
    // The JPEG's length (size pass); 0 when it cannot be made (reported).
    int getJPGFileSize(const PageData::ImageData& image, bool passThrough, uint64_t& length);
    // The JPEG into the output (send pass); 0 when it could not be sent whole (reported).
    int sendJPGData(const PageData::ImageData& image, bool passThrough);
    // Encodes the image into sink; 0 on failure (logged).
    int saveJPGFile(const PageData::ImageData& image, const ZephImgLib::SharedPtr<ZephImgLib::IOStream>& sink,
                    bool withScaler);
    void notifyImageProgress(double done, double total);
    int isColour() const;

    PCL6CommandUtil m_commandUtil;
    FilePathMappingTable m_fileTable;
    uint32_t m_nBaseBandRows = kBaseBandRows;
    uint32_t m_nBandRows = kBaseBandRows;
    uint32_t m_nJPGTotalSize = 0;
    uint64_t m_nJPGSentSize = 0;
    uint64_t m_nNextProgress = 0;
    uint32_t m_nProgressStep = kProgressStep;
    uint32_t m_nImageIndex = 0;
    uint32_t m_nPageDataCount = 0;
    std::unique_ptr<BandWorkers> m_pWorkers;
    std::shared_ptr<std::vector<unsigned char>> m_spareBand;  // a handed-over band's buffer, for reuse
};

} // namespace PDLComposer::PCL6Composer
} // namespace TervanePDLComposer
