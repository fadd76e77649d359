// QVX filter of versions 1 and 2 without JBIG.
#include "composer/qvx/QVXv1v2FixedFilter.h"

#include "composer/qvx/QVXBandCommon.h"
#include "composer/qvx/QVXCommandUtil.h"
#include "compress/CompressorFactory.h"
#include "model/status/IPrintingStatusMonitor.h"

namespace TervanePDLComposer::PDLComposer::QVXComposer {

using Compress::CompressorFactory;
using Monitor = IPrintingStatusMonitor;

QVXv1v2FixedFilter::QVXv1v2FixedFilter(QVXCommandUtil& writer, Compress::CompMode mode, unsigned char version)
    : QVXMonoBandFilter(writer, mode), m_nQVXVersion(version)
{
}

QVXv1v2FixedFilter::~QVXv1v2FixedFilter() = default;

int QVXv1v2FixedFilter::beginPage(const PrintOptionSet& options, int, unsigned int widthBytes,
                                  unsigned int sheetHeight, unsigned int bandRows, unsigned short copies)
{
    m_pCompressor.reset();
    // The mono band header carries the width in bits.
    if (widthBytes > 0xFFFF / 8 || !QVXSheetFitsBandRecords(widthBytes * 8, sheetHeight, bandRows)) {
        return fail(Monitor::ERROR_INVALID_JOB_DATA);
    }
    if (!m_rWriter.WriteBeginPage(options, copies, m_nQVXVersion, QVXRowBitsPerPixel(options))) {
        return fail(Monitor::ERROR_OUTPUT_STREAM);
    }
    m_pCompressor.reset(CompressorFactory::create(m_eCompMode, false, 1));
    if (!m_pCompressor || !m_pCompressor->init(static_cast<int>(widthBytes * 8), static_cast<int>(bandRows), 0)) {
        m_pCompressor.reset();
        return fail(Monitor::ERROR_OUT_OF_MEMORY);
    }
    return 1;
}

int QVXv1v2FixedFilter::sendBandData(unsigned int band, int, const unsigned char* const* planes,
                                     unsigned int planeSize, unsigned int widthBytes, unsigned int bandRows,
                                     int hasImage)
{
    if (hasImage == 0) {
        return 1;
    }
    if (!m_pCompressor || !QVXBandFitsPlanes(planes, 1, planeSize, widthBytes, bandRows)) {
        return fail(Monitor::ERROR_INVALID_JOB_DATA);
    }
    const unsigned int error =
        QVXSendMonoBand(m_rWriter, *m_pCompressor, m_eCompMode, band, planes[0], widthBytes, bandRows);
    return error ? fail(error) : 1;
}

int QVXv1v2FixedFilter::endPage(const PrintOptionSet& options, int, unsigned short copies)
{
    m_pCompressor.reset();
    return m_rWriter.WriteEndPage(options, copies) ? 1 : fail(Monitor::ERROR_OUTPUT_STREAM);
}

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
