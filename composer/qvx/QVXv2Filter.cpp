// QVX filter of version 2 with JBIG.
#include "composer/qvx/QVXv2Filter.h"

#include "composer/qvx/QVXBandCommon.h"
#include "composer/qvx/QVXCommandUtil.h"
#include "compress/CompressorFactory.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <new>

namespace TervanePDLComposer::PDLComposer::QVXComposer {

using Compress::CompressorFactory;
using Monitor = IPrintingStatusMonitor;

namespace {
constexpr unsigned char kPlaneIDs[QVXv2Filter::PLANE_SLOTS] = {QVXCommandUtil::PLANE_K, QVXCommandUtil::PLANE_C,
                                                               QVXCommandUtil::PLANE_M, QVXCommandUtil::PLANE_Y};
constexpr unsigned int kMaxField16 = 0xFFFF;

int SlotsOf(int colour)
{
    return colour ? QVXv2Filter::PLANE_SLOTS : 1;
}
} // namespace

QVXv2Filter::QVXv2Filter(QVXCommandUtil& writer, unsigned char version) : m_rWriter(writer), m_nQVXVersion(version)
{
}

QVXv2Filter::~QVXv2Filter() = default;

void QVXv2Filter::releaseSlots()
{
    for (int slot = 0; slot < PLANE_SLOTS; ++slot) {
        m_pPackets[slot].reset();
        m_pCompressors[slot].reset();
    }
}

int QVXv2Filter::beginPage(const PrintOptionSet& options, int colour, unsigned int widthBytes,
                           unsigned int sheetHeight, unsigned int bandRows, unsigned short copies)
{
    // Streams of a sheet that was never finished do not run on into this one.
    releaseSlots();
    if (widthBytes == 0 || widthBytes > kMaxField16 || bandRows == 0 || bandRows > kMaxField16 || sheetHeight == 0 ||
        sheetHeight > INT32_MAX) {
        return fail(Monitor::ERROR_INVALID_JOB_DATA);
    }
    if (!m_rWriter.WriteBeginPage(options, copies, m_nQVXVersion, QVXRowBitsPerPixel(options))) {
        return fail(Monitor::ERROR_OUTPUT_STREAM);
    }
    for (int slot = 0; slot < SlotsOf(colour); ++slot) {
        if (!initPacket(slot, widthBytes, sheetHeight, bandRows)) {
            return 0;
        }
    }
    return 1;
}

int QVXv2Filter::initPacket(int slot, unsigned int widthBytes, unsigned int sheetHeight, unsigned int bandRows)
{
    if (m_pPackets[slot]) {
        return 1;
    }
    std::unique_ptr<ZWKTPacket> packet(new (std::nothrow) ZWKTPacket(
        m_nPacketSize, kPlaneIDs[slot], static_cast<unsigned char>(m_eCompMode), m_nPacketAlignment));
    std::unique_ptr<Compress::ICompressor> compressor(CompressorFactory::create(m_eCompMode, true, 1));
    if (!packet || !packet->isValid() || !compressor ||
        !compressor->init(static_cast<int>(widthBytes * 8), static_cast<int>(sheetHeight), 0)) {
        return fail(Monitor::ERROR_OUT_OF_MEMORY);
    }
    packet->setBand(widthBytes, bandRows);
    // The sheet's JBIG header travels alone as the plane's first packet.
    const int headerSize = compressor->getCompressedSize();
    if (headerSize <= 0) {
        return fail(Monitor::ERROR_UNSUPPORTED_CONTENT);
    }
    m_pPackets[slot] = std::move(packet);
    m_pCompressors[slot] = std::move(compressor);
    return addDataToPacket(*m_pPackets[slot], m_pCompressors[slot]->getCompressedBuf(),
                           static_cast<unsigned int>(headerSize), true);
}

int QVXv2Filter::sendBandData(unsigned int, int colour, const unsigned char* const* planes, unsigned int planeSize,
                              unsigned int widthBytes, unsigned int bandRows, int)
{
    const int slots = SlotsOf(colour);
    if (!QVXBandFitsPlanes(planes, slots, planeSize, widthBytes, bandRows)) {
        return fail(Monitor::ERROR_INVALID_JOB_DATA);
    }
    for (int slot = 0; slot < slots; ++slot) {
        ZWKTPacket* packet = m_pPackets[slot].get();
        Compress::ICompressor* compressor = m_pCompressors[slot].get();
        if (packet == nullptr || compressor == nullptr) {
            return fail(Monitor::ERROR_INVALID_JOB_DATA);
        }
        if (compressor->compress(planes[slot], static_cast<int>(widthBytes * 8), static_cast<int>(bandRows)) !=
            m_eCompMode) {
            return fail(Monitor::ERROR_UNSUPPORTED_CONTENT);
        }
        packet->setBand(widthBytes, bandRows);
        packet->setState(ZWKTPacket::STATE_FOLLOWING);
        // A band may code into no bytes yet: the coder holds them back.
        const int size = compressor->getCompressedSize();
        if (size > 0 && !addDataToPacket(*packet, compressor->getCompressedBuf(), static_cast<unsigned int>(size),
                                         false)) {
            return 0;
        }
    }
    return 1;
}

int QVXv2Filter::finishPacket(int slot)
{
    ZWKTPacket& packet = *m_pPackets[slot];
    Compress::ICompressor& compressor = *m_pCompressors[slot];
    if (!compressor.finalize()) {
        return fail(Monitor::ERROR_UNSUPPORTED_CONTENT);
    }
    const int size = compressor.getCompressedSize();
    if (size > 0 && !addDataToPacket(packet, compressor.getCompressedBuf(), static_cast<unsigned int>(size), false)) {
        return 0;
    }
    // Full packets wait for more data, so the stream's end always has bytes to carry.
    if (packet.filled() == 0) {
        return fail(Monitor::ERROR_UNSUPPORTED_CONTENT);
    }
    packet.setState(ZWKTPacket::STATE_LAST);
    if (!sendPacket(packet)) {
        return fail(Monitor::ERROR_OUTPUT_STREAM);
    }
    m_pPackets[slot].reset();
    m_pCompressors[slot].reset();
    return 1;
}

int QVXv2Filter::endPage(const PrintOptionSet& options, int, unsigned short copies)
{
    int ok = 1;
    for (int slot = 0; slot < PLANE_SLOTS && ok; ++slot) {
        if (m_pPackets[slot] && m_pCompressors[slot]) {
            ok = finishPacket(slot);
        }
    }
    releaseSlots();
    if (!ok) {
        return 0;
    }
    return m_rWriter.WriteEndPage(options, copies) ? 1 : fail(Monitor::ERROR_OUTPUT_STREAM);
}

int QVXv2Filter::addDataToPacket(ZWKTPacket& packet, const unsigned char* data, unsigned int length, bool force)
{
    while (length > 0) {
        // A full packet goes out only when more bytes follow; the last one keeps its data.
        if (packet.isFull()) {
            if (!sendPacket(packet)) {
                return fail(Monitor::ERROR_OUTPUT_STREAM);
            }
            packet.next();
        }
        const unsigned int n = packet.add(data, length);
        if (n == 0) {
            return fail(Monitor::ERROR_INVALID_JOB_DATA);
        }
        data += n;
        length -= n;
    }
    if (force && packet.filled() > 0) {
        if (!sendPacket(packet)) {
            return fail(Monitor::ERROR_OUTPUT_STREAM);
        }
        packet.next();
    }
    return 1;
}

int QVXv2Filter::sendPacket(ZWKTPacket& packet)
{
    // The band byte is the packet's number in its plane's stream, modulo 256.
    return m_rWriter.WriteBandedBitmapHeaderQVXC(packet.counter() & 0xFF, packet.widthBytes(), packet.bandRows(),
                                                 packet.compMode(), packet.planeId()) &&
                   m_rWriter.WritePacketDataQVXv2(packet.state(), packet.data(), packet.filled(), packet.padding())
        ? 1
        : 0;
}

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
