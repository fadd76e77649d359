// QVX filter of version 3.
#include "composer/qvx/QVXv3Filter.h"

#include "composer/qvx/QVXBandCommon.h"
#include "composer/qvx/QVXCommandUtil.h"
#include "compress/CompressorFactory.h"
#include "compress/JBIGEncoder.h"
#include "model/status/IPrintingStatusMonitor.h"

namespace TervanePDLComposer::PDLComposer::QVXComposer {

using Compress::CompressorFactory;
using Monitor = IPrintingStatusMonitor;

namespace {
constexpr unsigned char kPlaneIDs[4] = {QVXCommandUtil::PLANE_K, QVXCommandUtil::PLANE_C, QVXCommandUtil::PLANE_M,
                                        QVXCommandUtil::PLANE_Y};
}

QVXv3Filter::QVXv3Filter(QVXCommandUtil& writer, Compress::CompMode mode, unsigned char version)
    : QVXMonoBandFilter(writer, mode), m_nQVXVersion(version)
{
}

QVXv3Filter::~QVXv3Filter() = default;

int QVXv3Filter::beginPage(const PrintOptionSet& options, int, unsigned int widthBytes, unsigned int sheetHeight,
                           unsigned int bandRows, unsigned short copies)
{
    m_fHeaderSent = 0;
    m_pCompressor.reset();
    const bool jbig = m_eCompMode == Compress::COMP_JBIG;
    // JBIG bands carry the width in bytes, FBB bands in bits.
    if ((!jbig && widthBytes > 0xFFFF / 8) ||
        !QVXSheetFitsBandRecords(jbig ? widthBytes : widthBytes * 8, sheetHeight, bandRows)) {
        return fail(Monitor::ERROR_INVALID_JOB_DATA);
    }
    if (!m_rWriter.WriteBeginPage(options, copies, m_nQVXVersion, QVXRowBitsPerPixel(options))) {
        return fail(Monitor::ERROR_OUTPUT_STREAM);
    }
    m_pCompressor.reset(CompressorFactory::create(m_eCompMode, false, 1));
    if (!m_pCompressor) {
        return fail(Monitor::ERROR_OUT_OF_MEMORY);
    }
    if (jbig) {
        // Bands of this version are coded without typical prediction.
        m_pCompressor->setProperty(Compress::COMP_PROP_JBIG_NO_TPBON, 1);
    }
    m_pCompressor->init(static_cast<int>(widthBytes * 8), static_cast<int>(bandRows), 0);
    return 1;
}

int QVXv3Filter::sendJBIGPlane(unsigned int band, const unsigned char* plane, unsigned char planeId,
                               unsigned int widthBytes, unsigned int bandRows)
{
    const unsigned char* out = nullptr;
    unsigned int length = 0;
    // Each band is a whole JBIG stream: its 20-byte header, then the coded band.
    if (!QVXCompressPlane(*m_pCompressor, m_eCompMode, plane, widthBytes, bandRows, &out, &length) ||
        length <= Compress::kJBIG_BIHSize) {
        return fail(Monitor::ERROR_UNSUPPORTED_CONTENT);
    }
    constexpr auto kHeader = static_cast<unsigned int>(Compress::kJBIG_BIHSize);
    if (m_fHeaderSent == 0) {
        if (!m_rWriter.WriteBandCompressedHeader(JBIG_BAND_COMPRESSION, out, kHeader)) {
            return fail(Monitor::ERROR_OUTPUT_STREAM);
        }
        m_fHeaderSent = 1;
    }
    if (!m_rWriter.WriteBandedBitmapHeaderQVXC(band, widthBytes, bandRows, JBIG_BAND_COMPRESSION, planeId) ||
        !m_rWriter.WriteBandedData(out + kHeader, length - kHeader)) {
        return fail(Monitor::ERROR_OUTPUT_STREAM);
    }
    return 1;
}

int QVXv3Filter::sendBandData(unsigned int band, int colour, const unsigned char* const* planes,
                              unsigned int planeSize, unsigned int widthBytes, unsigned int bandRows, int hasImage)
{
    if (hasImage == 0) {
        return 1;
    }
    const bool jbig = m_eCompMode == Compress::COMP_JBIG;
    const int planeCount = jbig && colour ? 4 : 1;
    if (!m_pCompressor || !QVXBandFitsPlanes(planes, planeCount, planeSize, widthBytes, bandRows)) {
        return fail(Monitor::ERROR_INVALID_JOB_DATA);
    }
    if (!jbig) {
        const unsigned int error =
            QVXSendMonoBand(m_rWriter, *m_pCompressor, m_eCompMode, band, planes[0], widthBytes, bandRows);
        return error ? fail(error) : 1;
    }
    for (int i = 0; i < planeCount; ++i) {
        if (!sendJBIGPlane(band, planes[i], kPlaneIDs[i], widthBytes, bandRows)) {
            return 0;
        }
    }
    return 1;
}

int QVXv3Filter::endPage(const PrintOptionSet& options, int, unsigned short copies)
{
    m_pCompressor.reset();
    return m_rWriter.WriteEndPage(options, copies) ? 1 : fail(Monitor::ERROR_OUTPUT_STREAM);
}

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
