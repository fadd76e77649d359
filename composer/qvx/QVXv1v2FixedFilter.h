// QVX filter of versions 1 and 2 without JBIG: one mono plane per band, each band compressed
// by itself with XOR-FBB or the TIFF-like packing.
#pragma once

#include "composer/qvx/QVXBandCommon.h"
#include "compress/CompMode.h"
#include "compress/ICompressor.h"

#include <memory>

namespace TervanePDLComposer::PDLComposer::QVXComposer {

class QVXCommandUtil;

class QVXv1v2FixedFilter : public QVXMonoBandFilter {
public:
    // mode: COMP_XORFBB or COMP_TIFF; the version goes into every BeginPage record.
    QVXv1v2FixedFilter(QVXCommandUtil& writer, Compress::CompMode mode, unsigned char version);
    ~QVXv1v2FixedFilter() override;

    int beginPage(const PrintOptionSet& options, int colour, unsigned int widthBytes, unsigned int sheetHeight,
                  unsigned int bandRows, unsigned short copies) override;
    int endPage(const PrintOptionSet& options, int colour, unsigned short copies) override;
    // Only plane 0 is sent, also in a colour job; a band without an image sends nothing.
    int sendBandData(unsigned int band, int colour, const unsigned char* const* planes, unsigned int planeSize,
                     unsigned int widthBytes, unsigned int bandRows, int hasImage) override;

    QVXv1v2FixedFilter(const QVXv1v2FixedFilter&) = delete;
    QVXv1v2FixedFilter& operator=(const QVXv1v2FixedFilter&) = delete;

private:
    unsigned char m_nQVXVersion;
};

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
