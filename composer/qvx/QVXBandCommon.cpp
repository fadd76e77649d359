// Checks and steps shared by the QVX band filters.
#include "composer/qvx/QVXBandCommon.h"

#include "composer/qvx/QVXCommandUtil.h"
#include "compress/BufferedCompressor.h"
#include "compress/ICompressor.h"
#include "model/option/PrintOptionSet.h"
#include "model/option/Resolution.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <cstdint>
#include <new>

namespace TervanePDLComposer::PDLComposer::QVXComposer {

namespace {
constexpr unsigned int kMaxField16 = 0xFFFF;
constexpr uint64_t kMaxBands = 256;

// The records of a coded mono band: its band header (width in bits) and its data. The
// IPrintingStatusMonitor error value of a failure, or 0.
unsigned int QVXWriteMonoBand(QVXCommandUtil& writer, Compress::CompMode mode, unsigned int band,
                              const unsigned char* coded, unsigned int length, unsigned int widthBytes,
                              unsigned int bandRows)
{
    if (!writer.WriteBandedBitmapHeaderMono(band, widthBytes * 8, bandRows, static_cast<unsigned char>(mode)) ||
        !writer.WriteBandedData(coded, length)) {
        return IPrintingStatusMonitor::ERROR_OUTPUT_STREAM;
    }
    return 0;
}
} // namespace

bool QVXSheetFitsBandRecords(unsigned int widthField, unsigned int sheetHeight, unsigned int bandRows)
{
    if (widthField == 0 || widthField > kMaxField16 || bandRows == 0 || bandRows > kMaxField16) {
        return false;
    }
    return (uint64_t{sheetHeight} + bandRows - 1) / bandRows <= kMaxBands;
}

unsigned int QVXRowBitsPerPixel(const PrintOptionAttribute::PrintOptionSet& options)
{
    using PrintOptionAttribute::IPrintOptionAttribute;
    const auto* resolution =
        options.GetAs<PrintOptionAttribute::Resolution>(IPrintOptionAttribute::ATTR_RESOLUTION);
    return resolution != nullptr ? static_cast<unsigned int>(resolution->GetBitsPerPixel()) : 1;
}

bool QVXBandFitsPlanes(const unsigned char* const* planes, int planeCount, unsigned int planeSize,
                       unsigned int widthBytes, unsigned int bandRows)
{
    if (planes == nullptr || widthBytes == 0 || bandRows == 0 ||
        uint64_t{widthBytes} * bandRows > planeSize || uint64_t{widthBytes} * 8 > INT32_MAX) {
        return false;
    }
    for (int i = 0; i < planeCount; ++i) {
        if (planes[i] == nullptr) {
            return false;
        }
    }
    return true;
}

bool QVXCompressPlane(Compress::ICompressor& compressor, Compress::CompMode mode, const unsigned char* plane,
                      unsigned int widthBytes, unsigned int bandRows, const unsigned char** ppOut,
                      unsigned int* pLength)
{
    const int used = compressor.compress(plane, static_cast<int>(widthBytes * 8), static_cast<int>(bandRows));
    const int size = compressor.getCompressedSize();
    if (used != mode || size <= 0 || compressor.getCompressedBuf() == nullptr) {
        return false;
    }
    *ppOut = compressor.getCompressedBuf();
    *pLength = static_cast<unsigned int>(size);
    return true;
}

std::unique_ptr<Compress::ICompressor> QVXMonoBandFilter::makeBandCoder() const
{
    if (m_eCompMode != Compress::COMP_XORFBB) {
        return nullptr;
    }
    std::unique_ptr<Compress::BufferedCompressor> coder(new (std::nothrow)
                                                            Compress::BufferedCompressor(m_eCompMode, 1));
    if (!coder || !coder->keepOwnTables()) {
        return nullptr;
    }
    return coder;
}

bool QVXMonoBandFilter::codeBand(Compress::ICompressor& coder, const unsigned char* plane, unsigned int widthBytes,
                                 unsigned int bandRows, std::vector<unsigned char>& coded) const
{
    const unsigned char* out = nullptr;
    unsigned int length = 0;
    bool ok = QVXCompressPlane(coder, m_eCompMode, plane, widthBytes, bandRows, &out, &length);
    if (ok) {
        try {
            coded.assign(out, out + length);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    coder.finalize();
    return ok;
}

int QVXMonoBandFilter::sendCodedBand(unsigned int band, const unsigned char* plane, unsigned int planeSize,
                                     unsigned int widthBytes, unsigned int bandRows,
                                     const std::vector<unsigned char>* coded)
{
    if (!m_pCompressor || !QVXBandFitsPlanes(&plane, 1, planeSize, widthBytes, bandRows)) {
        return fail(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
    }
    if (coded == nullptr) {
        return fail(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
    }
    const unsigned int error = QVXWriteMonoBand(m_rWriter, m_eCompMode, band, coded->data(),
                                                static_cast<unsigned int>(coded->size()), widthBytes, bandRows);
    return error ? fail(error) : 1;
}

unsigned int QVXSendMonoBand(QVXCommandUtil& writer, Compress::ICompressor& compressor, Compress::CompMode mode,
                             unsigned int band, const unsigned char* plane, unsigned int widthBytes,
                             unsigned int bandRows)
{
    const unsigned char* out = nullptr;
    unsigned int length = 0;
    unsigned int error = 0;
    if (!QVXCompressPlane(compressor, mode, plane, widthBytes, bandRows, &out, &length)) {
        error = IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT;
    } else {
        error = QVXWriteMonoBand(writer, mode, band, out, length, widthBytes, bandRows);
    }
    compressor.finalize();
    return error;
}

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
