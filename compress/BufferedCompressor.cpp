// Buffered band compressor: one self-contained result per band.
#include "compress/BufferedCompressor.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "compress/JBIGEncoder.h"
#include "compress/RowCompression.h"
#include "compress/XORFBB.h"
#include "compress/XORLZW77.h"

namespace TervanePDLComposer::Compress {

namespace {

// Work pool of the block codecs: the LZW dictionary and the transposed band.
constexpr std::size_t kBlockWorkExtra = 67584;

// The first output capacity of a JBIG band; the buffer grows when the stream needs more.
std::size_t JBIGFirstCapacity(std::size_t n)
{
    return n * 3 / 2 + kJBIG_BIHSize + 2;
}

}  // namespace

BufferedCompressor::BufferedCompressor(CompMode mode, int bitsPerPixel)
    : m_eMode(mode), m_nBitsPerPixel(bitsPerPixel)
{
}

BufferedCompressor::~BufferedCompressor()
{
    CompOutput_Free(m_out);
    std::free(m_pWorkBuffer);
}

int BufferedCompressor::init(int, int, int)
{
    return 1;
}

int BufferedCompressor::finalize()
{
    return clearCompressedBuf();
}

unsigned char* BufferedCompressor::getCompressedBuf()
{
    return m_out.pBuffer;
}

int BufferedCompressor::getCompressedSize()
{
    return static_cast<int>(m_out.nLength);
}

int BufferedCompressor::clearCompressedBuf()
{
    m_out.nLength = 0;
    return 1;
}

int BufferedCompressor::getBitsPerPixel()
{
    return m_nBitsPerPixel;
}

int BufferedCompressor::setProperty(enumCompProperty id, int value)
{
    switch (id) {
    case COMP_PROP_FBB_SCHEDULE_A: m_nFBBScheduleA = value; return 1;
    case COMP_PROP_FBB_SCHEDULE_B: m_nFBBScheduleB = value; return 1;
    case COMP_PROP_RESOLUTION: m_nResolution = value; return 1;
    case COMP_PROP_ALLOW_LZW77: m_nAllowLZW77 = value; return 1;
    case COMP_PROP_JBIG_NO_TPBON: m_nJBIGNoTPBON = value; return 1;
    default: return 0;
    }
}

bool BufferedCompressor::keepOwnTables()
{
    if (!m_pFBBTable)
        m_pFBBTable.reset(new (std::nothrow) XORFBB_Table());
    return m_pFBBTable != nullptr;
}

int BufferedCompressor::decideCompMode(int width, int rows) const
{
    if (width == 0 && rows == 0)
        return COMP_NONE;
    switch (m_eMode) {
    case COMP_AUTO:
        return (m_nAllowLZW77 != 0 && m_nResolution <= 600) ? COMP_XORLZW77 : COMP_XORFBB;
    case COMP_RESERVED_101:
    case COMP_RESERVED_102:
    case COMP_RESERVED_103:
        return COMP_NONE;
    default:
        return m_eMode;
    }
}

bool BufferedCompressor::updateLocalBuffer(int mode, std::size_t rowBytes, std::size_t rows)
{
    const std::size_t n = rowBytes * rows;
    std::size_t outNeeded;
    std::size_t workNeeded = 0;
    switch (mode) {
    case COMP_NONE: outNeeded = 0; break;
    case COMP_TIFF:
    case COMP_BYTETIFF: outNeeded = FrameTiffComp_MaxOutput(rows, rowBytes); break;
    case COMP_XORFBB:
    case COMP_XORLZW77:
        outNeeded = XORFBB_BMP_MaxBlockSize(rowBytes, rows);
        workNeeded = n + kBlockWorkExtra;
        break;
    case COMP_JBIG: outNeeded = JBIGFirstCapacity(n); break;
    case COMP_RLE: outNeeded = RLEConvert_MaxOutput(n); break;
    case COMP_DELTAROW: outNeeded = DeltaRowCompression_MaxOutput(n, rowBytes); break;
    default: outNeeded = n; break;
    }
    if (!CompOutput_Reserve(m_out, outNeeded))
        return false;
    if (workNeeded > m_nWorkCapacity || (workNeeded && !m_pWorkBuffer)) {
        std::free(m_pWorkBuffer);
        m_pWorkBuffer = workNeeded <= kCompMaxBufferSize
            ? static_cast<unsigned char*>(std::malloc(workNeeded)) : nullptr;
        m_nWorkCapacity = m_pWorkBuffer ? workNeeded : 0;
        if (!m_pWorkBuffer)
            return false;
    }
    return true;
}

int BufferedCompressor::fbbSearchParameter() const
{
    if (m_nResolution > 1199 || m_nFBBScheduleB <= 0)
        return 100;
    if (m_nFBBScheduleA == 0 || m_nFBBScheduleA == m_nFBBScheduleB - 1)
        return 10;
    if (m_nFBBScheduleA % 4 == 3)
        return 50;
    return 0;
}

bool BufferedCompressor::compressJBIG(const unsigned char* pData, int width, int rows)
{
    const std::uint64_t xd = (static_cast<std::uint64_t>(width) + 7) / 8 * 8;
    const std::uint32_t options = m_nJBIGNoTPBON ? (kJBIG_LRLTWO | kJBIG_DELAYAT)
                                                 : (kJBIG_LRLTWO | kJBIG_DELAYAT | kJBIG_TPBON);
    m_out.fFailed = false;
    tJBIG_EncStateRec state;
    if (!JBIG_InitializeEncoder(&state, xd, static_cast<std::uint64_t>(rows), 1,
                                putCompressedByte, &m_out, static_cast<std::uint64_t>(rows),
                                options))
        return false;
    JBIG_EncodeScanlines(&state, pData, static_cast<std::uint64_t>(rows));
    JBIG_FreeEncoder(&state);
    return !m_out.fFailed;
}

int BufferedCompressor::compress(const unsigned char* pData, int width, int rows)
{
    clearCompressedBuf();
    const int mode = decideCompMode(width, rows);
    if (mode == COMP_NONE)
        return COMP_NONE;

    std::size_t rowBytes = 0;
    std::size_t n = 0;
    if (!pData || !CompBandSize(width, rows, m_nBitsPerPixel, &rowBytes, &n))
        return kCompFailed;
    const auto nRows = static_cast<std::size_t>(rows);
    if (!updateLocalBuffer(mode, rowBytes, nRows))
        return kCompFailed;

    std::int64_t length = 0;
    int result = mode;
    switch (mode) {
    case COMP_TIFF:
        length = static_cast<std::int64_t>(FrameTiffComp(m_out.pBuffer, pData, nRows, rowBytes, 0));
        break;
    case COMP_BYTETIFF:
        length = static_cast<std::int64_t>(FrameByteTiffComp(m_out.pBuffer, pData, nRows, rowBytes, 0));
        break;
    case COMP_XORFBB:
        length = m_pFBBTable ? XORFBB_BMP_Data_En(m_out.pBuffer, pData, rowBytes, nRows, m_pWorkBuffer,
                                                  fbbSearchParameter(), *m_pFBBTable)
                             : XORFBB_BMP_Data_En(m_out.pBuffer, pData, rowBytes, nRows, m_pWorkBuffer,
                                                  fbbSearchParameter());
        break;
    case COMP_XORLZW77:
        length = XORLZW77_BMP_Data_En(m_out.pBuffer, pData, rowBytes, nRows, m_pWorkBuffer, 1);
        break;
    case COMP_JBIG:
        if (!compressJBIG(pData, width, rows))
            length = -1;
        else
            length = static_cast<std::int64_t>(m_out.nLength);
        break;
    case COMP_RLE: {
        std::size_t outLength = 0;
        RLEConvert(pData, n, &outLength, m_out.pBuffer);
        length = static_cast<std::int64_t>(outLength);
        break;
    }
    case COMP_DELTAROW: {
        // Each band starts from a zero seed row.
        auto* pSeed = static_cast<unsigned char*>(std::calloc(rowBytes, 1));
        std::size_t outLength = 0;
        if (!pSeed || !DeltaRowCompression(pData, n, rowBytes, m_out.pBuffer, &outLength, pSeed))
            length = -1;
        else
            length = static_cast<std::int64_t>(outLength);
        std::free(pSeed);
        break;
    }
    default:
        std::memcpy(m_out.pBuffer, pData, n);
        length = static_cast<std::int64_t>(n);
        result = COMP_RAW;
        break;
    }
    if (length < 0) {
        m_out.nLength = 0;
        return kCompFailed;
    }
    m_out.nLength = static_cast<std::size_t>(length);
    return result;
}

}  // namespace TervanePDLComposer::Compress
