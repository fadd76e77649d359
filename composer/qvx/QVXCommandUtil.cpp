// QVX record writer.
#include "composer/qvx/QVXCommandUtil.h"

#include "composer/pjl/PJLJobHeader.h"
#include "composer/pjl/PJLLineBuffer.h"
#include "composer/pjl/PJLPaperWords.h"
#include "model/common/NativeLog.h"
#include "model/option/AllAttributes.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace TervanePDLComposer::PDLComposer::QVXComposer {

using namespace PrintOptionAttribute;
using Attr = IPrintOptionAttribute;

namespace {

constexpr unsigned int kMaxByte = 0xFF;
constexpr unsigned int kMaxShort = 0xFFFF;
// Bytes after the 0x13 record's length field besides the data: type, zeros, data length, checksum.
constexpr unsigned int kCompressedHeaderFields = 15;
// Resolution byte without a Resolution option: 600 dpi.
constexpr unsigned char kDefaultResolutionByte = 6;

struct PaperID {
    int paperSizeId;
    unsigned char qvxId;
};

constexpr PaperID kPaperIDs[] = {
    {1, 0},   {5, 1},   {6, 30},  {7, 3},   {9, 2},   {11, 16}, {13, 11}, {14, 24}, {19, 26}, {20, 6},
    {27, 9},  {28, 8},  {31, 23}, {34, 12}, {37, 7},  {38, 25}, {70, 17}, {190, 28},
};
constexpr unsigned char kOtherPaperID = 21;

unsigned char ResolutionByte(unsigned int dpi)
{
    return static_cast<unsigned char>((dpi / 100) & 0xFF);
}

unsigned int ByteSum(uint32_t value)
{
    return (value >> 24 & 0xFF) + (value >> 16 & 0xFF) + (value >> 8 & 0xFF) + (value & 0xFF);
}

} // namespace

unsigned int QVXCommandUtil::getChecksum(const unsigned char* data, unsigned int length)
{
    unsigned int sum = 0;
    for (unsigned int i = 0; data != nullptr && i < length; ++i) {
        sum += data[i];
    }
    return sum;
}

unsigned char QVXCommandUtil::getQVXPaperID(int paperSizeId)
{
    const auto* found = std::find_if(std::begin(kPaperIDs), std::end(kPaperIDs),
                                     [paperSizeId](const PaperID& p) { return p.paperSizeId == paperSizeId; });
    return found != std::end(kPaperIDs) ? found->qvxId : kOtherPaperID;
}

int QVXCommandUtil::WriteUEL()
{
    return m_rOutput.Write(kUEL);
}

int QVXCommandUtil::WritePJL(const PrintOptionSet& options, unsigned short)
{
    // The lines are checked whole before the first byte goes out.
    PJLLineBuffer lines;
    // Without a Chromaticity option the composer prints in colour.
    const auto* chroma = options.GetAs<Chromaticity>(Attr::ATTR_CHROMATICITY);
    lines.Append(chroma == nullptr || chroma->GetValue() != 0 ? "@PJL SET COLORMODE=COLOR\r\n"
                                                              : "@PJL SET COLORMODE=MONO\r\n");
    if (const auto* media = options.GetAs<Media>(Attr::ATTR_MEDIA)) {
        const int typeId = media->GetPaperTypeID();
        const char* type = typeId == Media::MEDIA_TYPE_NORMAL ? (IsEnvelopType(media->GetPaperSizeID()) ? "ENV" : "OFF")
                                                              : GetPaperTypePJLString(typeId);
        if (type == nullptr) {
            LogErrorf("Error - media type %d has no PJL word\n", typeId);
            return 0;
        }
        lines.Line("@PJL SET PAPERTYPE=", type);
    }
    if (const auto* duplex = options.GetAs<Duplex>(Attr::ATTR_DUPLEX)) {
        const Duplex::Enum_Duplex value = duplex->GetValue();
        if (value == Duplex::DUPLEX_OFF) {
            lines.Append("@PJL SET DUPLEX=OFF\r\n");
        } else if (value == Duplex::DUPLEX_LONG_EDGE || value == Duplex::DUPLEX_SHORT_EDGE) {
            lines.Append("@PJL SET DUPLEX=ON\r\n");
            lines.Line("@PJL SET BINDING=", value == Duplex::DUPLEX_LONG_EDGE ? "LONGEDGE" : "SHORTEDGE");
        }
    }
    const std::string& text = lines.Text();
    if (!m_rOutput.Write(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()))) {
        return 0;
    }
    return WriteEnterPJL();
}

int QVXCommandUtil::WriteEnterPJL()
{
    return m_rOutput.Write("@PJL ENTER LANGUAGE = ZWKT\r\n");
}

int QVXCommandUtil::WriteBeginPage(const PrintOptionSet& options, unsigned short copies, unsigned char version,
                                   unsigned int bitsPerPixel)
{
    const auto* media = options.GetAs<Media>(Attr::ATTR_MEDIA);
    if (media == nullptr) {
        LogError("Error - Media is null\n");
        return 0;
    }
    const int width = media->GetMediaWidth();
    const int height = media->GetMediaHeight();
    if (width < 0 || height < 0 || static_cast<unsigned int>(width) > kMaxShort ||
        static_cast<unsigned int>(height) > kMaxShort || bitsPerPixel > kMaxByte) {
        LogErrorf("Error - page %d x %d, %u bits do not fit the page record (sides 0 to %u, at most %u bits)\n", width,
                  height, bitsPerPixel, kMaxShort, kMaxByte);
        return 0;
    }
    const auto* resolution = options.GetAs<Resolution>(Attr::ATTR_RESOLUTION);
    const auto* duplex = options.GetAs<Duplex>(Attr::ATTR_DUPLEX);
    const int duplexValue = duplex != nullptr ? duplex->GetValue() : Duplex::DUPLEX_NOT_SET;
    const bool longEdge = duplexValue == Duplex::DUPLEX_LONG_EDGE;
    const bool duplexOn = longEdge || duplexValue == Duplex::DUPLEX_SHORT_EDGE;

    return WriteByte(RECORD_BEGIN_PAGE) &&
           WriteByte(resolution ? ResolutionByte(resolution->GetYResolution()) : kDefaultResolutionByte) &&
           WriteShort(copies) && WriteByte(getQVXPaperID(media->GetPaperSizeID())) &&
           WriteShort(static_cast<unsigned int>(width)) && WriteShort(static_cast<unsigned int>(height)) &&
           WriteByte(1) &&              // media source
           WriteByte(0) &&              // media destination
           WriteByte(longEdge ? 1 : 0) && WriteByte(duplexOn ? 1 : 0) &&
           WriteByte(0) &&              // reserved
           WriteByte(version) && WriteByte(bitsPerPixel) &&
           WriteByte(resolution ? ResolutionByte(resolution->GetXResolution()) : kDefaultResolutionByte)
        ? 1
        : 0;
}

int QVXCommandUtil::WriteEndPage(const PrintOptionSet&, unsigned short copies)
{
    return WriteByte(RECORD_END_PAGE) && WriteShort(copies) ? 1 : 0;
}

int QVXCommandUtil::WriteBandedBitmapHeaderMono(unsigned int band, unsigned int width, unsigned int rows,
                                                unsigned char compression)
{
    if (band > kMaxByte || width > kMaxShort || rows > kMaxShort) {
        return 0;
    }
    return WriteByte(RECORD_BAND_HEADER) && WriteByte(band) && WriteShort(width) && WriteShort(rows) &&
                   WriteByte(compression)
        ? 1
        : 0;
}

int QVXCommandUtil::WriteBandedBitmapHeaderQVXC(unsigned int band, unsigned int width, unsigned int rows,
                                                unsigned char compression, unsigned char plane)
{
    if (band > kMaxByte || width > kMaxShort || rows > kMaxShort) {
        return 0;
    }
    return WriteByte(RECORD_BAND_HEADER) && WriteByte(band) && WriteShort(width) && WriteShort(rows) &&
                   WriteByte(plane) && WriteByte(compression)
        ? 1
        : 0;
}

int QVXCommandUtil::WriteBandedData(const unsigned char* data, unsigned int length)
{
    if (data == nullptr || length == 0 || length > UINT32_MAX - 4) {
        return 0;
    }
    return WriteInt(length + 4) && m_rOutput.Write(data, length) && WriteInt(getChecksum(data, length)) ? 1 : 0;
}

int QVXCommandUtil::WritePacketDataQVXv2(unsigned char state, const unsigned char* data, unsigned int length,
                                         unsigned int padding)
{
    const uint64_t packetLength = uint64_t{PACKET_HEADER_SIZE} + padding + length + 4;
    if (data == nullptr || length == 0 || packetLength > UINT32_MAX) {
        return 0;
    }
    const unsigned int payloadLength = length + padding;
    const unsigned int checksum = ByteSum(PACKET_MAGIC) + ByteSum(payloadLength) + state + getChecksum(data, length);
    // Magic, payload length and state take 9 of the header's 32 bytes; the rest is reserved.
    return WriteInt(static_cast<unsigned int>(packetLength)) && WriteInt(PACKET_MAGIC) && WriteInt(payloadLength) &&
                   WriteByte(state) && WriteZeros(PACKET_HEADER_SIZE - 9) && m_rOutput.Write(data, length) &&
                   WriteZeros(padding) && WriteInt(checksum)
        ? 1
        : 0;
}

int QVXCommandUtil::WriteBandCompressedHeader(unsigned char type, const unsigned char* data, unsigned int length)
{
    if (data == nullptr || length == 0 || length > UINT32_MAX - kCompressedHeaderFields) {
        return 0;
    }
    return WriteByte(RECORD_COMPRESSED_BAND_HEADER) && WriteInt(kCompressedHeaderFields + length) &&
                   WriteByte(type) && WriteByte(0) && WriteInt(0) && WriteByte(0) && WriteInt(length) &&
                   m_rOutput.Write(data, length) && WriteInt(getChecksum(data, length))
        ? 1
        : 0;
}

int QVXCommandUtil::WriteExit()
{
    return WriteByte(RECORD_EXIT);
}

int QVXCommandUtil::WriteAbortPage()
{
    return WriteByte(RECORD_ABORT_PAGE);
}

int QVXCommandUtil::WriteZeros(unsigned int count)
{
    while (count > 0) {
        const unsigned int n = std::min(count, PACKET_HEADER_SIZE);
        if (!m_rOutput.Write(m_arrZeroBlock, n)) {
            return 0;
        }
        count -= n;
    }
    return 1;
}

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
