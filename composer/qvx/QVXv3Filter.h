// QVX filter of version 3: each band compressed by itself, with JBIG (one JBIG header per
// sheet, four planes in colour) or with XOR-FBB (one mono plane).
#pragma once

#include "composer/qvx/QVXBandCommon.h"
#include "compress/CompMode.h"
#include "compress/ICompressor.h"

#include <memory>

namespace TervanePDLComposer::PDLComposer::QVXComposer {

class QVXCommandUtil;

class QVXv3Filter : public QVXMonoBandFilter {
public:
    // The compression byte of a JBIG band in this version's records.
    static constexpr unsigned char JBIG_BAND_COMPRESSION = 21;

    // mode: COMP_JBIG or COMP_XORFBB; the version goes into every BeginPage record.
    QVXv3Filter(QVXCommandUtil& writer, Compress::CompMode mode, unsigned char version);
    ~QVXv3Filter() override;

    int beginPage(const PrintOptionSet& options, int colour, unsigned int widthBytes, unsigned int sheetHeight,
                  unsigned int bandRows, unsigned short copies) override;
    int endPage(const PrintOptionSet& options, int colour, unsigned short copies) override;
    // A band without an image sends nothing.
    int sendBandData(unsigned int band, int colour, const unsigned char* const* planes, unsigned int planeSize,
                     unsigned int widthBytes, unsigned int bandRows, int hasImage) override;

    QVXv3Filter(const QVXv3Filter&) = delete;
    QVXv3Filter& operator=(const QVXv3Filter&) = delete;

private:
    int sendJBIGPlane(unsigned int band, const unsigned char* plane, unsigned char planeId, unsigned int widthBytes,
                      unsigned int bandRows);

    int m_fHeaderSent = 0;
    unsigned char m_nQVXVersion;
};

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
