// Checks and steps shared by the QVX band filters.
#pragma once

#include "composer/qvx/IQVXTypeFilter.h"
#include "compress/CompMode.h"

#include <memory>
#include <vector>

namespace TervanePDLComposer::Compress {
class ICompressor;
}
namespace TervanePDLComposer::PrintOptionAttribute {
class PrintOptionSet;
}

namespace TervanePDLComposer::PDLComposer::QVXComposer {

class QVXCommandUtil;

// Whether a sheet fits the band records: a width field (bits or bytes, by header) and the
// rows of a band within 16 bits, at most 256 bands of bandRows > 0 (the band byte).
bool QVXSheetFitsBandRecords(unsigned int widthField, unsigned int sheetHeight, unsigned int bandRows);

// Bits per pixel of the plane rows, for the BeginPage record: the Resolution option's, 1
// without one.
unsigned int QVXRowBitsPerPixel(const PrintOptionAttribute::PrintOptionSet& options);

// Whether the planes hold bandRows rows of widthBytes each.
bool QVXBandFitsPlanes(const unsigned char* const* planes, int planeCount, unsigned int planeSize,
                       unsigned int widthBytes, unsigned int bandRows);

// Compresses plane rows of widthBytes x 8 one-bit pixels by a compressor of the given mode.
// The band's output, or false (with no output) when the compressor failed or answered with
// another mode or nothing.
bool QVXCompressPlane(Compress::ICompressor& compressor, Compress::CompMode mode, const unsigned char* plane,
                      unsigned int widthBytes, unsigned int bandRows, const unsigned char** ppOut,
                      unsigned int* pLength);

// A filter whose bands of one mono plane are each compressed by themselves. XOR-FBB bands
// are coded apart from their writing: each from its own bytes, by a compressor with a
// distance table of its own.
class QVXMonoBandFilter : public IQVXTypeFilter {
public:
    std::unique_ptr<Compress::ICompressor> makeBandCoder() const override;
    bool codeBand(Compress::ICompressor& coder, const unsigned char* plane, unsigned int widthBytes,
                  unsigned int bandRows, std::vector<unsigned char>& coded) const override;
    int sendCodedBand(unsigned int band, const unsigned char* plane, unsigned int planeSize, unsigned int widthBytes,
                      unsigned int bandRows, const std::vector<unsigned char>* coded) override;

protected:
    QVXMonoBandFilter(QVXCommandUtil& writer, Compress::CompMode mode) : m_rWriter(writer), m_eCompMode(mode) {}

    QVXCommandUtil& m_rWriter;
    std::unique_ptr<Compress::ICompressor> m_pCompressor;
    Compress::CompMode m_eCompMode;
};

// One mono band: plane 0 compressed, its band header (width in bits) and its data; the
// compressor is finalized after the band. The IPrintingStatusMonitor error value of a failure,
// or 0.
unsigned int QVXSendMonoBand(QVXCommandUtil& writer, Compress::ICompressor& compressor, Compress::CompMode mode,
                             unsigned int band, const unsigned char* plane, unsigned int widthBytes,
                             unsigned int bandRows);

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
