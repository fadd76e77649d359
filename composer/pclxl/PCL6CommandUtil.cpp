// PCL XL command writer.
#include "composer/pclxl/PCL6CommandUtil.h"

#include "composer/pjl/PJLJobHeader.h"
#include "composer/pjl/PJLPaperWords.h"
#include "model/common/NativeLog.h"
#include "model/option/AllAttributes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace TervanePDLComposer::PDLComposer::PCL6Composer {

using namespace PrintOptionAttribute;

namespace {

// Data-type tags of the binary binding.
constexpr uint8_t kTagUByte = 0xC0;
constexpr uint8_t kTagUInt16 = 0xC1;
constexpr uint8_t kTagSInt16 = 0xC3;
constexpr uint8_t kTagUByteArray = 0xC8;
constexpr uint8_t kTagUInt16Xy = 0xD1;
constexpr uint8_t kTagSInt16Xy = 0xD3;
constexpr uint8_t kTagReal32Xy = 0xD5;
constexpr uint8_t kTagSInt16Box = 0xE3;
constexpr uint8_t kTagAttrId = 0xF8;
constexpr uint8_t kTagEmbeddedData = 0xFA;

struct Name {
    int id;
    const char* name;
};

constexpr Name kCustomPaperNames[] = {
    {6, "STATEMENT"}, {14, "FOLIO"}, {19, "ENV NO9"}, {31, "C6ENV"}, {38, "ENV PERSONAL"}, {190, "OFICIO"},
};

constexpr Name kPaperTypeNames[] = {
    {1, "Plain"},
    {2, "Bond"},
    {3, "Transparency"},
    {4, "Card Stock"},
    {5, "Labels"},
    {6, "Preprinted"},
    {7, "Color"},
    {8, "Envelope"},
    {9, "Recycled"},
    {10, "Thick"},
    {11, "Thin"},
    {12, "Letterhead"},
    {14, "Cotton"},
    {15, "Archive"},
    {18, "Prepunched"},
    {51, "THICKER"},
    {58, "EXTRATHICK"},
    {67, "PHOTO111-130"},
    {68, "PHOTO131-175"},
    {69, "PHOTO176-220"},
    {70, "MATTEPHOTO111-130"},
    {71, "MATTEPHOTO131-175"},
    {72, "MATTEPHOTO176-220"},
    {73, "HEAVYWEIGHT"},
    {74, "EXTRAHEAVYWEIGHT1"},
    {75, "EXTRAHEAVYWEIGHT2"},
};

template <size_t N>
const char* lookup(const Name (&table)[N], int id)
{
    const auto it = std::find_if(std::begin(table), std::end(table), [id](const Name& n) { return n.id == id; });
    return it == std::end(table) ? nullptr : it->name;
}

// MediaSize values of the ids 1..70; 19 where the size has no value.
constexpr auto kPaperSizeTable = [] {
    struct Table {
        uint8_t v[70];
    } t{};
    for (auto& v : t.v)
        v = PCL_PAPERSIZE_BY_NAME;
    t.v[1 - 1] = PCL_PAPERSIZE_LETTER;
    t.v[3 - 1] = PCL_PAPERSIZE_LEDGER;
    t.v[5 - 1] = PCL_PAPERSIZE_LEGAL;
    t.v[7 - 1] = PCL_PAPERSIZE_EXECUTIVE;
    t.v[8 - 1] = PCL_PAPERSIZE_A3;
    t.v[9 - 1] = PCL_PAPERSIZE_A4;
    t.v[11 - 1] = PCL_PAPERSIZE_A5;
    t.v[12 - 1] = PCL_PAPERSIZE_JB4;
    t.v[13 - 1] = PCL_PAPERSIZE_JB5;
    t.v[20 - 1] = PCL_PAPERSIZE_COM10;
    t.v[27 - 1] = PCL_PAPERSIZE_DL;
    t.v[28 - 1] = PCL_PAPERSIZE_C5;
    t.v[34 - 1] = PCL_PAPERSIZE_B5ENVELOPE;
    t.v[37 - 1] = PCL_PAPERSIZE_MONARCH;
    t.v[70 - 1] = PCL_PAPERSIZE_A6;
    return t;
}();

// The PAPERTYPE word of the job's media; null when the type has none.
const char* PaperTypeWord(const Media& media)
{
    if (media.GetPaperTypeID() == Media::MEDIA_TYPE_NORMAL)
        return IsEnvelopType(media.GetPaperSizeID()) ? "ENV" : "OFF";
    return GetPaperTypePJLString(media.GetPaperTypeID());
}

bool IsPhotoMedia(int type)
{
    return type == 5 || (type >= 67 && type <= 75);
}

} // namespace

int PCL6CommandUtil::WriteOperator(enumOperatorID op)
{
    return Tag(op);
}

int PCL6CommandUtil::WriteAttrId(enumAttributeID id)
{
    return Tag(kTagAttrId) && Tag(id);
}

int PCL6CommandUtil::WriteAttrUByte(uint8_t value)
{
    return Tag(kTagUByte) && Tag(value);
}

int PCL6CommandUtil::WriteAttrUInt16(uint16_t value)
{
    return Tag(kTagUInt16) && U16(value);
}

int PCL6CommandUtil::WriteAttrSInt16(int16_t value)
{
    return Tag(kTagSInt16) && S16(value);
}

int PCL6CommandUtil::WriteAttrUByteString(const char* text)
{
    if (text == nullptr)
        return 0;
    const size_t length = std::strlen(text);
    if (length > 0xFFFF)
        return 0;
    return Tag(kTagUByteArray) && WriteAttrUInt16(static_cast<uint16_t>(length)) &&
           (length == 0 || m_rOutput.Write(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(length)));
}

int PCL6CommandUtil::WriteAttrXyUInt16(uint16_t x, uint16_t y)
{
    return Tag(kTagUInt16Xy) && U16(x) && U16(y);
}

int PCL6CommandUtil::WriteAttrXySInt16(int16_t x, int16_t y)
{
    return Tag(kTagSInt16Xy) && S16(x) && S16(y);
}

int PCL6CommandUtil::WriteAttrXyReal32(float x, float y)
{
    return Tag(kTagReal32Xy) && m_rOutput.Write(x) && m_rOutput.Write(y);
}

int PCL6CommandUtil::WriteAttrSInt16Box(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    return Tag(kTagSInt16Box) && S16(x1) && S16(y1) && S16(x2) && S16(y2);
}

int PCL6CommandUtil::WriteEmbeddedDataLength(uint32_t length)
{
    return Tag(kTagEmbeddedData) && m_rOutput.Write(static_cast<unsigned int>(length));
}

int PCL6CommandUtil::WriteDataStream(const unsigned char* data, uint32_t length)
{
    return m_rOutput.Write(data, length);
}

int PCL6CommandUtil::WriteUEL()
{
    return m_rOutput.Write(kUEL);
}

int PCL6CommandUtil::HasPJLData(const PrintOptionSet& options)
{
    const auto* media = options.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    return options.Get(IPrintOptionAttribute::ATTR_CHROMATICITY) != nullptr && media != nullptr &&
                   PaperTypeWord(*media) != nullptr
               ? 1
               : 0;
}

int PCL6CommandUtil::WritePJL(const PrintOptionSet& options, unsigned short, int blackOptimize)
{
    const auto* chroma = options.GetAs<Chromaticity>(IPrintOptionAttribute::ATTR_CHROMATICITY);
    const auto* media = options.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    if (chroma == nullptr || media == nullptr)
        return 0;
    const int colour = chroma->GetValue();
    int ok = colour != 0
                 ? m_rOutput.Write("@PJL SET COLORMODE=COLOR\r\n") && m_rOutput.Write("@PJL SET RENDERMODE=COLOR\r\n")
                 : m_rOutput.Write("@PJL SET COLORMODE=MONO\r\n") &&
                       m_rOutput.Write("@PJL SET RENDERMODE=GRAYSCALE\r\n");
    ok = ok && m_rOutput.Write("@PJL SET PAPERTYPE=") && m_rOutput.Write(PaperTypeWord(*media)) &&
         m_rOutput.Write("\r\n");
    if (!ok)
        return 0;
    if (const auto* duplex = options.GetAs<Duplex>(IPrintOptionAttribute::ATTR_DUPLEX)) {
        switch (duplex->GetValue()) {
        case Duplex::DUPLEX_OFF: ok = m_rOutput.Write("@PJL SET DUPLEX=OFF\r\n"); break;
        case Duplex::DUPLEX_LONG_EDGE:
            ok = m_rOutput.Write("@PJL SET DUPLEX=ON\r\n") && m_rOutput.Write("@PJL SET BINDING=LONGEDGE\r\n");
            break;
        case Duplex::DUPLEX_SHORT_EDGE:
            ok = m_rOutput.Write("@PJL SET DUPLEX=ON\r\n") && m_rOutput.Write("@PJL SET BINDING=SHORTEDGE\r\n");
            break;
        default: break;
        }
        if (!ok)
            return 0;
    }
    if (const auto* resolution = options.GetAs<Resolution>(IPrintOptionAttribute::ATTR_RESOLUTION)) {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%u", resolution->GetXResolution());
        if (!(m_rOutput.Write("@PJL SET RESOLUTION=") && m_rOutput.Write(digits) && m_rOutput.Write("\r\n")))
            return 0;
    }
    if (colour == 1) {
        ok = IsPhotoMedia(media->GetPaperTypeID())
                 ? m_rOutput.Write("@PJL SET BITSPERPIXEL=") && m_rOutput.Write("4") && m_rOutput.Write("\r\n") &&
                       m_rOutput.Write("@PJL SET EZOLTDOCTYPE=PHOTO\r\n")
                 : m_rOutput.Write("@PJL SET EZOLTDOCTYPE=STANDARD\r\n");
        if (!ok)
            return 0;
    }
    if (blackOptimize == 1 && !m_rOutput.Write("@PJL SET BLACKOPTIMIZATION=ON\r\n"))
        return 0;
    return m_rOutput.Write("@PJL ENTER LANGUAGE=PCLXL\r\n");
}

int PCL6CommandUtil::CmdStartTRVPrinter()
{
    return m_rOutput.Write(") HP-PCL XL;2;1;Comment Zephra \n");
}

int PCL6CommandUtil::CmdBeginSession2(uint16_t xResolution, uint16_t yResolution, enumMeasure measure,
                                      enumErrorReport report)
{
    return WriteAttrXyUInt16(xResolution, yResolution) && WriteAttrId(PCL_ATTRIBUTEID_UNITSPERMEASURE) &&
           UByteAttr(measure, PCL_ATTRIBUTEID_MEASURE) && UByteAttr(report, PCL_ATTRIBUTEID_ERRORREPORT) &&
           WriteOperator(PCL_OPERATOR_BEGINSESSION);
}

int PCL6CommandUtil::CmdOpenDataSource1(enumPCLSource source, enumPCLDataOrganization organization)
{
    return UByteAttr(source, PCL_ATTRIBUTEID_SOURCETYPE) && UByteAttr(organization, PCL_ATTRIBUTEID_DATAORG) &&
           WriteOperator(PCL_OPERATOR_OPENDATASOURCE);
}

int PCL6CommandUtil::CmdCloseDataSource1()
{
    return WriteOperator(PCL_OPERATOR_CLOSEDATASOURCE);
}

int PCL6CommandUtil::CmdEndSession1()
{
    return WriteOperator(PCL_OPERATOR_ENDSESSION);
}

int PCL6CommandUtil::HasPageForm(const PrintOptionSet& options)
{
    const auto* media = options.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    if (media == nullptr)
        return 0;
    if (const auto* duplex = options.GetAs<Duplex>(IPrintOptionAttribute::ATTR_DUPLEX)) {
        if (duplex->GetValue() < 0 || duplex->GetValue() > 3)
            return 0;
    }
    const int size = media->GetPaperSizeID();
    return getPCLPaperSizeID(size) != PCL_PAPERSIZE_BY_NAME || getPCLCustomPaperSizeString(size) != nullptr;
}

int PCL6CommandUtil::CmdBeginPage(const PrintOptionSet& options)
{
    if (!HasPageForm(options))
        return 0;
    const auto* media = options.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    const auto* duplex = options.GetAs<Duplex>(IPrintOptionAttribute::ATTR_DUPLEX);
    const uint8_t size = getPCLPaperSizeID(media->GetPaperSizeID());
    const int byName = size == PCL_PAPERSIZE_BY_NAME;
    const char* name = byName ? getPCLCustomPaperSizeString(media->GetPaperSizeID()) : nullptr;
    const int d = duplex != nullptr ? duplex->GetValue() : Duplex::DUPLEX_NOT_SET;
    switch (d) {
    case Duplex::DUPLEX_OFF:
        return BeginPageDuplexed(PCL_ORIENTATION_PORTRAIT, byName, size, name, PCL_MEDIASOURCE_AUTOSELECT, 1, 0, 0);
    case Duplex::DUPLEX_LONG_EDGE:
        return BeginPageDuplexed(PCL_ORIENTATION_PORTRAIT, byName, size, name, PCL_MEDIASOURCE_AUTOSELECT, 1, 1, 1);
    case Duplex::DUPLEX_SHORT_EDGE:
        return BeginPageDuplexed(PCL_ORIENTATION_PORTRAIT, byName, size, name, PCL_MEDIASOURCE_AUTOSELECT, 1, 1, 0);
    default:
        return BeginPageDuplexed(PCL_ORIENTATION_PORTRAIT, byName, size, name, PCL_MEDIASOURCE_AUTOSELECT, 0, 0, 0);
    }
}

int PCL6CommandUtil::BeginPageDuplexed(enumOrientation orientation, int byName, uint8_t size, const char* name,
                                       enumMediaSource source, int duplexed, int sideFlag, uint8_t duplex)
{
    if (byName) {
        return duplexed ? CmdBeginPage8(orientation, name, source, sideFlag, duplex)
                        : CmdBeginPage7(orientation, name, source);
    }
    return duplexed ? CmdBeginPage4(orientation, size, source, sideFlag, duplex)
                    : CmdBeginPage3(orientation, size, source);
}

int PCL6CommandUtil::CmdBeginPage3(enumOrientation orientation, uint8_t size, enumMediaSource source)
{
    return UByteAttr(orientation, PCL_ATTRIBUTEID_ORIENTATION) && UByteAttr(size, PCL_ATTRIBUTEID_MEDIASIZE) &&
           UByteAttr(source, PCL_ATTRIBUTEID_MEDIASOURCE) && WriteOperator(PCL_OPERATOR_BEGINPAGE);
}

int PCL6CommandUtil::CmdBeginPage4(enumOrientation orientation, uint8_t size, enumMediaSource source, int sideFlag,
                                   uint8_t duplex)
{
    return UByteAttr(orientation, PCL_ATTRIBUTEID_ORIENTATION) && UByteAttr(size, PCL_ATTRIBUTEID_MEDIASIZE) &&
           UByteAttr(duplex, sideFlag == 1 ? PCL_ATTRIBUTEID_DUPLEXPAGESIDE : PCL_ATTRIBUTEID_DUPLEXPAGEMODE) &&
           UByteAttr(source, PCL_ATTRIBUTEID_MEDIASOURCE) && WriteOperator(PCL_OPERATOR_BEGINPAGE);
}

int PCL6CommandUtil::CmdBeginPage5(enumOrientation orientation, float width, float height, enumUnitOfMeasure unit,
                                   enumMediaSource source)
{
    return UByteAttr(orientation, PCL_ATTRIBUTEID_ORIENTATION) && WriteAttrXyReal32(width, height) &&
           WriteAttrId(PCL_ATTRIBUTEID_CUSTOMMEDIASIZE) && UByteAttr(unit, PCL_ATTRIBUTEID_CUSTOMMEDIASIZEUNITS) &&
           UByteAttr(source, PCL_ATTRIBUTEID_MEDIASOURCE) && WriteOperator(PCL_OPERATOR_BEGINPAGE);
}

int PCL6CommandUtil::CmdBeginPage6(enumOrientation orientation, float width, float height, enumUnitOfMeasure unit,
                                   enumMediaSource source, int sideFlag, uint8_t duplex)
{
    return UByteAttr(orientation, PCL_ATTRIBUTEID_ORIENTATION) && WriteAttrXyReal32(width, height) &&
           WriteAttrId(PCL_ATTRIBUTEID_CUSTOMMEDIASIZE) && UByteAttr(unit, PCL_ATTRIBUTEID_CUSTOMMEDIASIZEUNITS) &&
           UByteAttr(duplex, sideFlag == 1 ? PCL_ATTRIBUTEID_DUPLEXPAGESIDE : PCL_ATTRIBUTEID_DUPLEXPAGEMODE) &&
           UByteAttr(source, PCL_ATTRIBUTEID_MEDIASOURCE) && WriteOperator(PCL_OPERATOR_BEGINPAGE);
}

int PCL6CommandUtil::CmdBeginPage7(enumOrientation orientation, const char* paperName, enumMediaSource source)
{
    return UByteAttr(orientation, PCL_ATTRIBUTEID_ORIENTATION) && WriteAttrUByteString(paperName) &&
           WriteAttrId(PCL_ATTRIBUTEID_MEDIASIZE) && UByteAttr(source, PCL_ATTRIBUTEID_MEDIASOURCE) &&
           WriteOperator(PCL_OPERATOR_BEGINPAGE);
}

int PCL6CommandUtil::CmdBeginPage8(enumOrientation orientation, const char* paperName, enumMediaSource source,
                                   int sideFlag, uint8_t duplex)
{
    return UByteAttr(orientation, PCL_ATTRIBUTEID_ORIENTATION) && WriteAttrUByteString(paperName) &&
           WriteAttrId(PCL_ATTRIBUTEID_MEDIASIZE) &&
           UByteAttr(duplex, sideFlag == 1 ? PCL_ATTRIBUTEID_DUPLEXPAGESIDE : PCL_ATTRIBUTEID_DUPLEXPAGEMODE) &&
           UByteAttr(source, PCL_ATTRIBUTEID_MEDIASOURCE) && WriteOperator(PCL_OPERATOR_BEGINPAGE);
}

int PCL6CommandUtil::CmdEndPage2(uint16_t copies)
{
    if (!WriteAttrUInt16(copies)) {
        LogError("Error - WriteAttrUInt16(_nPageCopies)");
        return 0;
    }
    if (!WriteAttrId(PCL_ATTRIBUTEID_PAGECOPIES)) {
        LogError("Error - WriteAttrId(PCL_ATTRIBUTEID_PAGECOPIES)\n");
        return 0;
    }
    if (!WriteOperator(PCL_OPERATOR_ENDPAGE)) {
        LogError("Error - WriteOperator(PCL_OPERATOR_ENDPAGE)\n");
        return 0;
    }
    return 1;
}

int PCL6CommandUtil::CmdSetDefaultCTM()
{
    return WriteOperator(PCL_OPERATOR_SETPAGEDEFAULTCTM);
}

int PCL6CommandUtil::CmdSetPageOrigin1(int16_t x, int16_t y)
{
    return WriteAttrXySInt16(x, y) && WriteAttrId(PCL_ATTRIBUTEID_PAGEORIGIN) &&
           WriteOperator(PCL_OPERATOR_SETPAGEORIGIN);
}

int PCL6CommandUtil::CmdSetPageRotation(int16_t angle)
{
    return WriteAttrSInt16(angle) && WriteAttrId(PCL_ATTRIBUTEID_PAGEANGLE) &&
           WriteOperator(PCL_OPERATOR_SETPAGEROTATION);
}

int PCL6CommandUtil::CmdSetPageScale1(float x, float y)
{
    return WriteAttrXyReal32(x, y) && WriteAttrId(PCL_ATTRIBUTEID_PAGESCALE) &&
           WriteOperator(PCL_OPERATOR_SETPAGESCALE);
}

int PCL6CommandUtil::CmdSetROP1(uint8_t rop)
{
    return UByteAttr(rop, PCL_ATTRIBUTEID_ROP3) && WriteOperator(PCL_OPERATOR_SETROP);
}

int PCL6CommandUtil::CmdSetCursor1(int16_t x, int16_t y)
{
    return WriteAttrXySInt16(x, y) && WriteAttrId(PCL_ATTRIBUTEID_POINT) && WriteOperator(PCL_OPERATOR_SETCURSOR);
}

int PCL6CommandUtil::CmdSetColorSpace1(enumColorSpace space)
{
    return UByteAttr(space, PCL_ATTRIBUTEID_COLORSPACE) && WriteOperator(PCL_OPERATOR_SETCOLORSPACE);
}

int PCL6CommandUtil::CmdSetClipToPage()
{
    return WriteOperator(PCL_OPERATOR_SETCLIPTOPAGE);
}

int PCL6CommandUtil::CmdSetClipMode1(enumClipMode mode)
{
    return UByteAttr(mode, PCL_ATTRIBUTEID_CLIPMODE) && WriteOperator(PCL_OPERATOR_SETCLIPMODE);
}

int PCL6CommandUtil::CmdSetClipRectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    return UByteAttr(0, PCL_ATTRIBUTEID_CLIPREGION) && WriteAttrSInt16Box(x1, y1, x2, y2) &&
           WriteAttrId(PCL_ATTRIBUTEID_BOUNDINGBOX) && WriteOperator(PCL_OPERATOR_SETCLIPRECTANGLE);
}

int PCL6CommandUtil::CmdBeginImage1(enumColorMapping mapping, enumColorDepth depth, uint16_t sourceWidth,
                                    uint16_t sourceHeight, uint16_t destWidth, uint16_t destHeight)
{
    return UByteAttr(mapping, PCL_ATTRIBUTEID_COLORMAPPING) && UByteAttr(depth, PCL_ATTRIBUTEID_COLORDEPTH) &&
           WriteAttrUInt16(sourceWidth) && WriteAttrId(PCL_ATTRIBUTEID_SOURCEWIDTH) && WriteAttrUInt16(sourceHeight) &&
           WriteAttrId(PCL_ATTRIBUTEID_SOURCEHEIGHT) && WriteAttrXyUInt16(destWidth, destHeight) &&
           WriteAttrId(PCL_ATTRIBUTEID_DESTINATIONSIZE) && WriteOperator(PCL_OPERATOR_BEGINIMAGE);
}

int PCL6CommandUtil::CmdReadImage1(uint16_t firstRow, uint16_t rows, enumCompressMode mode)
{
    return WriteAttrUInt16(firstRow) && WriteAttrId(PCL_ATTRIBUTEID_STARTLINE) && WriteAttrUInt16(rows) &&
           WriteAttrId(PCL_ATTRIBUTEID_BLOCKHEIGHT) && UByteAttr(mode, PCL_ATTRIBUTEID_COMPRESSMODE) &&
           WriteOperator(PCL_OPERATOR_READIMAGE);
}

int PCL6CommandUtil::CmdEndImage1()
{
    return WriteOperator(PCL_OPERATOR_ENDIMAGE);
}

uint8_t PCL6CommandUtil::getPCLPaperSizeID(int paperSizeId)
{
    if (paperSizeId < 1 || paperSizeId > 70)
        return PCL_PAPERSIZE_BY_NAME;
    return kPaperSizeTable.v[paperSizeId - 1];
}

const char* PCL6CommandUtil::getPCLCustomPaperSizeString(int paperSizeId)
{
    return lookup(kCustomPaperNames, paperSizeId);
}

const char* PCL6CommandUtil::getPCLPaperTypeString(int mediaTypeId)
{
    return lookup(kPaperTypeNames, mediaTypeId);
}

} // namespace TervanePDLComposer::PDLComposer::PCL6Composer
