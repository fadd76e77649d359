// PCL3GUI command writer.
#include "composer/pcl3gui/PCL3GUICommandUtil.h"

#include "model/common/NativeLog.h"
#include "model/option/Chromaticity.h"
#include "model/option/Duplex.h"
#include "model/option/Media.h"
#include "model/option/Resolution.h"

#include <charconv>
#include <cstring>

namespace TervanePDLComposer::PDLComposer::PCL3GUIComposer {

using PrintOptionAttribute::Chromaticity;
using PrintOptionAttribute::Duplex;
using PrintOptionAttribute::IPrintOptionAttribute;
using PrintOptionAttribute::Media;
using PrintOptionAttribute::PrintOptionSet;
using PrintOptionAttribute::Resolution;

namespace {

// Turns page options and RGB rows into the byte stream of a PCL3GUI job. The small append helpers
// build a record in a string, and one write then hands it to the output, so the byte order inside
// a record is fixed here and not by the typed writer. A page must be begun before its rows,
// because the set-up ends in an open raster sequence that the row and blank-row commands continue
// without an ESC of their own; ending the page closes it. One mode-10 encoder lives across bands
// and pages, and its seed row has to match the row the printer last received.
constexpr char ESC = '\x1b';

// Writes decimal text with no padding and a minus sign when negative, so -1 and 'M' give "-1M".
// The 24 characters hold any 64-bit value with its sign; to_chars adds no terminator, so the
// returned end pointer bounds the append.
void AppendNumber(std::string& out, long number, char c)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof(digits), number).ptr;
    out.append(digits, end);
    out.push_back(c);
}

// The text is taken up to its first zero byte, so binary payloads have to go through AppendBytes
// with an explicit length.
void AppendEsc(std::string& out, const char* text)
{
    out.push_back(ESC);
    out.append(text);
}

void AppendEscNumber(std::string& out, const char* text, long number, char c)
{
    AppendEsc(out, text);
    AppendNumber(out, number, c);
}

void AppendBytes(std::string& out, const char* bytes, size_t length)
{
    out.append(bytes, length);
}

// Bits above the low 16 are dropped. For example, 600 is 0x0258 and goes out as 02 58.
void AppendValue16(std::string& out, unsigned int value)
{
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

// An ESC*o5W record: the three bytes, then the value as 2 bytes, high byte first.
void AppendConfig16(std::string& out, const char (&head)[4], unsigned int value)
{
    // The 5 in the command is the payload length: three head bytes plus two value bytes. The head
    // array has a fourth element only for the literal's terminator, which is not sent.
    AppendEsc(out, "*o5W");
    AppendBytes(out, head, 3);
    AppendValue16(out, value);
}

} // namespace

PCL3GUICommandUtil::PCL3GUICommandUtil(DataStream::IDataOutput& output)
    : m_rOutput(output), m_nMode(0), m_nBandHeaderMode(2), m_nRasterWidth(0), m_nXResolution(0), m_nYResolution(0),
      m_nPendingBlankRows(0), m_fBoarderless(0), m_fEncoderFailure(0)
{
}

PCL3GUICommandUtil::~PCL3GUICommandUtil() = default;

// Reduces the output's result to exactly 1 or 0, which lets callers chain writes with && and stop
// at the first failure.
int PCL3GUICommandUtil::writeBytes(const std::string& bytes)
{
    return m_rOutput.Write(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()))
               ? 1
               : 0;
}

int PCL3GUICommandUtil::writeEscCmd(char c)
{
    return writeBytes(std::string{ESC, c});
}

int PCL3GUICommandUtil::writeEscCmd(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    std::string out;
    AppendEsc(out, text);
    return writeBytes(out);
}

int PCL3GUICommandUtil::writeEscCmd(const char* text, int number, char c)
{
    if (text == nullptr) {
        return 0;
    }
    std::string out;
    AppendEscNumber(out, text, number, c);
    return writeBytes(out);
}

int PCL3GUICommandUtil::writeCmd(int number, char c)
{
    std::string out;
    AppendNumber(out, number, c);
    return writeBytes(out);
}

int PCL3GUICommandUtil::writeCmd(const unsigned char* bytes, unsigned int length, unsigned int value)
{
    // A null pointer is accepted only with length 0; the record is then just the two value bytes.
    if (bytes == nullptr && length != 0) {
        return 0;
    }
    std::string out(reinterpret_cast<const char*>(bytes), length);
    AppendValue16(out, value);
    return writeBytes(out);
}

int PCL3GUICommandUtil::WriteNullPadding()
{
    // The padding goes out one byte at a time and stops at the first failed write, so part of it
    // may already have been sent when 0 is returned.
    for (unsigned int i = 0; i < kNullPaddingBytes; ++i) {
        if (!m_rOutput.Write(static_cast<unsigned char>(0))) {
            return 0;
        }
    }
    return 1;
}

int PCL3GUICommandUtil::WriteEscUEL()
{
    return writeEscCmd('E') && writeEscCmd("%-12345X") ? 1 : 0;
}

int PCL3GUICommandUtil::WriteEOJ()
{
    return m_rOutput.Write("@PJL EOJ\n") ? 1 : 0;
}

int PCL3GUICommandUtil::WritePJL(const PrintOptionSet& options)
{
    const auto* duplex = options.GetAs<Duplex>(IPrintOptionAttribute::ATTR_DUPLEX);
    // Without a Duplex option, or with a value not listed here, no duplex line is written and the
    // printer's own setting stays in force.
    if (duplex != nullptr) {
        const char* lines = nullptr;
        switch (duplex->GetValue()) {
        case Duplex::DUPLEX_OFF:
            lines = "@PJL SET DUPLEX=OFF\r\n";
            break;
        case Duplex::DUPLEX_LONG_EDGE:
            lines = "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=LONGEDGE\r\n";
            break;
        case Duplex::DUPLEX_SHORT_EDGE:
            lines = "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=SHORTEDGE\r\n";
            break;
        default:
            break;
        }
        if (lines != nullptr && !m_rOutput.Write(lines)) {
            return 0;
        }
    }
    // This has to be the last PJL line, since the printer reads what follows as the entered
    // language.
    return m_rOutput.Write("@PJL ENTER LANGUAGE = PCL3GUI\r\n") ? 1 : 0;
}

// The first call fixes the row width. Later calls keep the existing encoder whatever rowBytes
// says, and go on returning 0 if its buffers could not be had.
int PCL3GUICommandUtil::setWidthByte(size_t rowBytes)
{
    if (!m_pMode10) {
        // Two failures are covered: nothrow new gives null when the object itself cannot be made,
        // and isAllocFailed reports missing buffers inside it.
        m_pMode10.reset(new (std::nothrow) Mode10(rowBytes));
    }
    return m_pMode10 && !m_pMode10->isAllocFailed() ? 1 : 0;
}

// Never fails: an id without an entry falls to 101. The mapping is not one to one, as ids 13 and
// 34 both give 45, so a code cannot be turned back into an id.
int PCL3GUICommandUtil::getPCLPaperSizeID(int mediaSize)
{
    LogErrorf("eMediaSize : %d", mediaSize);
    switch (mediaSize) {
    case 1: return 2;
    case 5: return 3;
    case 7: return 1;
    case 9: return 26;
    case 11: return 25;
    case 13: return 45;
    case 20: return 81;
    case 27: return 90;
    case 28: return 91;
    case 34: return 45;
    case 37: return 80;
    case 70: return 73;
    case 250:
        LogError("MEDIA_SIZE_PHOTO_BOARDERLESS_3_5X5IN");
        return 121;
    case 252:
        LogError("MEDIA_SIZE_PHOTO_BOARDERLESS_4X6IN");
        return 74;
    case 254:
        LogError("MEDIA_SIZE_PHOTO_BOARDERLESS_5X7IN");
        return 122;
    default: return 101;
    }
}

int PCL3GUICommandUtil::getPCLPaperTypeInfo(int mediaType, ePCLMediaTypeCommands& command,
                                             ePCLMediaTypeIndexCommands& index)
{
    switch (mediaType) {
    case 0:
        command = PCL_MEDIA_TYPE_OFF;
        index = PCL_MEDIA_INDEX_OFF;
        return 1;
    case 1:
        command = PCL_MEDIA_TYPE_PLAIN;
        index = PCL_MEDIA_INDEX_PLAIN;
        return 1;
    case 100:
        LogError("MEDIA_TYPE_PHOTO");
        command = PCL_MEDIA_TYPE_PHOTO;
        index = PCL_MEDIA_INDEX_PHOTO;
        return 1;
    case 101:
        LogError("MEDIA_TYPE_COATED");
        command = PCL_MEDIA_TYPE_COATED;
        index = PCL_MEDIA_INDEX_COATED;
        return 1;
    default:
        // Both outputs are left untouched here, so a caller has to test the result or give them
        // values beforehand.
        return 0;
    }
}

int PCL3GUICommandUtil::IsSupportedResolution(const PrintOptionSet& options)
{
    const auto* resolution = options.GetAs<Resolution>(IPrintOptionAttribute::ATTR_RESOLUTION);
    if (resolution == nullptr) {
        return 1;
    }
    auto supported = [](unsigned int dpi) { return dpi == 300 || dpi == 600; };
    // The axes are tested separately, so 600 x 300 passes as well as equal pairs.
    return supported(resolution->GetXResolution()) && supported(resolution->GetYResolution()) ? 1 : 0;
}

// Being static and writing nothing, it can run before the job's first byte as well as at each
// page. The tests stop at the first fault, so only that one is logged.
int PCL3GUICommandUtil::CheckPageSetup(const PrintOptionSet& options)
{
    if (!IsSupportedResolution(options)) {
        // A missing Resolution counts as supported, so the pointer cannot be null on this path.
        const auto* resolution = options.GetAs<Resolution>(IPrintOptionAttribute::ATTR_RESOLUTION);
        LogErrorf("ERROR - Resolution %u x %u dpi is not 300 or 600 dpi\n", resolution->GetXResolution(),
                  resolution->GetYResolution());
        return 0;
    }
    const auto* media = options.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    if (media == nullptr) {
        LogError("Error - Media is null\n");
        return 0;
    }
    ePCLMediaTypeCommands command;
    ePCLMediaTypeIndexCommands index;
    // Only the result matters here; the two values are looked up again when the page is begun.
    if (!getPCLPaperTypeInfo(media->GetPaperTypeID(), command, index)) {
        LogError("ERROR - Error in getPCLPaperType");
        return 0;
    }
    if (options.Get(IPrintOptionAttribute::ATTR_CHROMATICITY) == nullptr) {
        LogError("Error - Chromaticity is null\n");
        return 0;
    }
    return 1;
}

// Needs options that CheckPageSetup has accepted, because the media pointer is used without a
// test.
int PCL3GUICommandUtil::setInitValue(const PrintOptionSet& options)
{
    const auto* resolution = options.GetAs<Resolution>(IPrintOptionAttribute::ATTR_RESOLUTION);
    // With no Resolution option the page is set up at 600 dpi, matching the factor of 2 the
    // composer uses in that case.
    m_nXResolution = resolution != nullptr ? static_cast<int32_t>(resolution->GetXResolution()) : 600;
    m_nYResolution = resolution != nullptr ? static_cast<int32_t>(resolution->GetYResolution()) : 600;
    const auto* media = options.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    // Media width is in 1/300 inch, so the factor is 1 or 2: a width of 2550 gives 2550 pixels at
    // 300 dpi and 5100 at 600. The 64-bit product keeps a huge width from overflowing before the
    // range test.
    const int64_t width = int64_t{media->GetMediaWidth()} * (m_nXResolution / 300);
    if (width <= 0 || width > INT32_MAX) {
        LogErrorf("ERROR - raster width %lld is out of range (1 to %d)\n", static_cast<long long>(width), INT32_MAX);
        return 0;
    }
    m_nRasterWidth = static_cast<int32_t>(width);
    return 1;
}

void PCL3GUICommandUtil::writeBandHeader(int mode, std::string& out) const
{
    // A nonzero mode restarts raster graphics within a page, so the running raster has to be ended
    // first, with owed blank rows written while its sequence is still open. Mode 0 starts the
    // first raster.
    if (mode != 0) {
        if (m_nPendingBlankRows > 0) {
            AppendNumber(out, m_nPendingBlankRows, 'y');
        }
        AppendEsc(out, "*rC");
    }
    // Raster configuration: 3 bytes per pixel at the page's resolutions, compression method 10.
    AppendEsc(out, "*g12W");
    // The record's 12 bytes are these 4, two 2-byte resolutions and 4 more. The lengths are
    // explicit because the data contains zero bytes.
    AppendBytes(out, "\x06\x07\x00\x01", 4);
    AppendValue16(out, static_cast<unsigned int>(m_nXResolution));
    AppendValue16(out, static_cast<unsigned int>(m_nYResolution));
    AppendBytes(out, "\x0A\x01\x20\x01", 4);
    AppendEsc(out, "*r1A");
    // Left open on purpose: lower-case endings such as 'w' and 'y' continue a PCL sequence, so the
    // rows that follow are sent as "<size>w" or "<count>y" without a new ESC.
    AppendEsc(out, "*b");
}

int PCL3GUICommandUtil::CmdBeginPage(const PrintOptionSet& options)
{
    // The whole set-up is made before its first byte is written.
    if (!CheckPageSetup(options) || !setInitValue(options)) {
        return 0;
    }
    const auto* media = options.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    const auto* chromaticity = options.GetAs<Chromaticity>(IPrintOptionAttribute::ATTR_CHROMATICITY);
    ePCLMediaTypeCommands command = PCL_MEDIA_TYPE_PLAIN;
    ePCLMediaTypeIndexCommands index = PCL_MEDIA_INDEX_PLAIN;
    // Cannot fail here, since CheckPageSetup has already accepted this media type.
    getPCLPaperTypeInfo(media->GetPaperTypeID(), command, index);

    std::string out;
    AppendEsc(out, "*o5W");
    AppendBytes(out, "\x0B\x09\x00\x00\x04", 5);
    AppendEsc(out, "&b16W");
    AppendBytes(out, "PML \x04\x00\x06\x01\x04\x01\x04\x01\x06\x08\x01\x00", 16);
    AppendEsc(out, "&l7H");
    AppendEscNumber(out, "&l", getPCLPaperSizeID(media->GetPaperSizeID()), 'A');
    // For the "off" type the value is -1, which is sent as "-1M".
    AppendEscNumber(out, "&l", command, 'M');
    AppendConfig16(out, "\x0D\x03\x00", index);
    AppendEscNumber(out, "*r", m_nRasterWidth, 'S');
    AppendEscNumber(out, "&u", m_nXResolution, 'D');
    AppendEsc(out, "*o0M");
    AppendEsc(out, "&l0E");
    AppendEsc(out, "&l0L");
    if (m_fBoarderless) {
        // The value doubles with the resolution, so the extension keeps the same physical size at
        // 300 and 600 dpi.
        const unsigned int extension = m_nXResolution == 300 ? 29 : 58;
        AppendConfig16(out, "\x0E\x02\x00", extension);
        AppendConfig16(out, "\x0E\x01\x00", extension);
    }
    AppendEsc(out, "&l0O");
    // Any value other than colour gets the extra record.
    if (chromaticity->GetValue() != Chromaticity::CHROMATICITY_COLOR) {
        AppendEsc(out, "*o5W");
        AppendBytes(out, "\x0B\x01\x00\x00\x02", 5);
    }
    AppendEsc(out, "*o5W");
    AppendBytes(out, "\x0E\x03\x00\x00\x00", 5);
    AppendEsc(out, "*o7W");
    AppendBytes(out, "\x08\x09\x00\x00\x07\x00\x01", 7);
    writeBandHeader(0, out);
    // Start of raster graphics gives the printer a white seed row.
    if (m_pMode10) {
        m_pMode10->resetSeedRow();
    }
    return writeBytes(out);
}

// The copies argument is not used. Blank rows still owed are written first, while the raster
// sequence is open; then ESC*rC ends it and the form feed ejects the page.
int PCL3GUICommandUtil::CmdEndPage(unsigned short)
{
    std::string out;
    if (m_nPendingBlankRows > 0) {
        AppendNumber(out, m_nPendingBlankRows, 'y');
        m_nPendingBlankRows = 0;
    }
    AppendEsc(out, "*rC");
    out.push_back('\x0C');
    return writeBytes(out);
}

// rowBytes is the distance between rows and may exceed the encoder's row width, as with padded
// rows; a shorter one is refused. Each row goes out as its size, 'w' and its codes.
int PCL3GUICommandUtil::sendRGBBand(const unsigned char* rows, size_t rowBytes, int count)
{
    // Cleared on every call, so after a failure isEncoderFailure speaks of this call and not an
    // earlier one.
    m_fEncoderFailure = 0;
    if (count <= 0) {
        return 1;
    }
    if (!m_pMode10) {
        setWidthByte(rowBytes);
    }
    if (rows == nullptr || !m_pMode10 || m_pMode10->isAllocFailed() || rowBytes < m_pMode10->getRowBytes()) {
        LogError("ERROR - rows do not fit the mode-10 encoder\n");
        m_fEncoderFailure = 1;
        return 0;
    }
    if (!writePendingBlankRows()) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!m_pMode10->Process(rows + size_t(i) * rowBytes, rowBytes)) {
            m_fEncoderFailure = 1;
            return 0;
        }
        const uint32_t size = m_pMode10->getCompressedSize();
        if (!writeCmd(static_cast<int>(size), 'w')) {
            return 0;
        }
        // A row can compress to nothing; "0w" then stands alone and still counts as a row.
        if (size != 0 && !m_rOutput.Write(m_pMode10->getCompressedBuffer(), size)) {
            return 0;
        }
    }
    return 1;
}

int PCL3GUICommandUtil::writePendingBlankRows()
{
    if (m_nPendingBlankRows > 0) {
        if (!writeCmd(m_nPendingBlankRows, 'y')) {
            return 0;
        }
        // Cleared only once written, so a failed write leaves the count as it was.
        m_nPendingBlankRows = 0;
    }
    return 1;
}

// Touches no member of the writer and uses an encoder of its own, so several calls can run at once
// as long as each has its own band.
int PCL3GUICommandUtil::EncodeBand(size_t encoderRowBytes, const unsigned char* seedRow, const unsigned char* rows,
                                   size_t rowBytes, int count, EncodedBand& band)
{
    // The seed row after a row is that row whatever seed row came before, so the previous
    // band's last row gives this band the seed row one encoder would have.
    Mode10 encoder(encoderRowBytes);
    if (encoder.isAllocFailed() || rows == nullptr || rowBytes < encoderRowBytes || count < 0 ||
        (seedRow != nullptr && !encoder.setSeedRow(seedRow, rowBytes))) {
        return 0;
    }
    // Cleared only after the arguments pass, so refused input leaves the band as it was. If a row
    // fails later, the band holds just the rows before it and must not be sent.
    band.codes.clear();
    band.sizes.clear();
    band.sizes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!encoder.Process(rows + size_t(i) * rowBytes, rowBytes)) {
            return 0;
        }
        const uint32_t size = encoder.getCompressedSize();
        band.codes.insert(band.codes.end(), encoder.getCompressedBuffer(), encoder.getCompressedBuffer() + size);
        band.sizes.push_back(size);
    }
    return 1;
}

int PCL3GUICommandUtil::sendEncodedBand(const EncodedBand& band, const unsigned char* lastRow, size_t rowBytes)
{
    m_fEncoderFailure = 0;
    if (band.sizes.empty()) {
        return 1;
    }
    // This call does not create the encoder; it must exist already, or there would be nothing to
    // carry the seed row into the next band.
    if (!m_pMode10 || lastRow == nullptr) {
        m_fEncoderFailure = 1;
        return 0;
    }
    if (!writePendingBlankRows()) {
        return 0;
    }
    const unsigned char* codes = band.codes.data();
    // The sizes cut the joined codes back into rows: sizes 5, 0, 7 send "5w" with bytes 0 to 4,
    // "0w" alone, then "7w" with bytes 5 to 11.
    for (const uint32_t size : band.sizes) {
        if (!writeCmd(static_cast<int>(size), 'w')) {
            return 0;
        }
        if (size != 0 && !m_rOutput.Write(codes, size)) {
            return 0;
        }
        codes += size;
    }
    // The encoder goes on from this band's last row, as if it had compressed the band.
    if (!m_pMode10->setSeedRow(lastRow, rowBytes)) {
        m_fEncoderFailure = 1;
        return 0;
    }
    return 1;
}

int PCL3GUICommandUtil::skipBand(int count)
{
    // With no rows to skip, nothing is written and the seed row stays as it is.
    if (count <= 0) {
        return 1;
    }
    if (!writeCmd(count, 'y')) {
        return 0;
    }
    if (m_pMode10) {
        // Done after the write, so the encoder's seed row turns white only when the skip really
        // went out; the next row is then compressed against white.
        m_pMode10->initSeedRowBuffer();
    }
    m_nPendingBlankRows = 0;
    return 1;
}

} // namespace TervanePDLComposer::PDLComposer::PCL3GUIComposer
