// Direct-print PJL lines.
#include "composer/direct/DirectPrintCommandUtil.h"

#include "composer/pjl/PJLJobHeader.h"
#include "composer/pjl/PJLPaperWords.h"
#include "model/common/NativeLog.h"
#include "model/option/AllAttributes.h"

#include <string>

namespace TervanePDLComposer {
namespace PDLComposer {

using namespace PrintOptionAttribute;
using PageData::DirectPrintDoc;

namespace {

using Attr = IPrintOptionAttribute;

} // namespace

int DirectPrintCommandUtil::WriteUEL()
{
    return m_rOutput.Write(kUEL);
}

int DirectPrintCommandUtil::WriteBlock(const PJLLineBuffer& block)
{
    const std::string& text = block.Text();
    if (text.empty()) {
        return 1;
    }
    return m_rOutput.Write(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()));
}

int DirectPrintCommandUtil::ComposePJL(const PrintOptionSet& options, const DirectPrintDoc* document,
                                       uint64_t fileSize, PJLLineBuffer& out) const
{
    if (document == nullptr) {
        return 0;
    }
    PJLLineBuffer lines;
    writeColorModePJL(options, lines);
    writePrintQualityPJL(lines);
    if (!writeMediaInfoPJL(options, lines) || !writeOrientationPJL(options, lines)) {
        return 0;
    }
    writeDuplexPJL(options, lines);
    writeJobAttrPJL(*document, fileSize, lines);
    writeEnterLanguagePJL(*document, lines);
    out.Append(lines.Text().data(), lines.Text().size());
    return 1;
}

// Without a Chromaticity option the printer keeps its own colour mode.
void DirectPrintCommandUtil::writeColorModePJL(const PrintOptionSet& options, PJLLineBuffer& out)
{
    if (const auto* chroma = options.GetAs<Chromaticity>(Attr::ATTR_CHROMATICITY)) {
        out.Append(chroma->GetValue() != 0 ? "@PJL SET COLORMODE=COLOR\r\n" : "@PJL SET COLORMODE=MONO\r\n");
    }
}

void DirectPrintCommandUtil::writePrintQualityPJL(PJLLineBuffer& out)
{
    out.Append("@PJL SET PRINTQUALITY=NORMAL\r\n");
}

// Without a Media option the printer keeps its own paper and media type.
int DirectPrintCommandUtil::writeMediaInfoPJL(const PrintOptionSet& options, PJLLineBuffer& out)
{
    const auto* media = options.GetAs<Media>(Attr::ATTR_MEDIA);
    if (media == nullptr) {
        return 1;
    }
    const int sizeId = media->GetPaperSizeID();
    const int typeId = media->GetPaperTypeID();
    const char* paper = GetPaperSizePJLString(sizeId);
    if (paper == nullptr) {
        LogErrorf("Error - paper size %d has no PJL word\n", sizeId);
        return 0;
    }
    const char* type = nullptr;
    if (typeId == Media::MEDIA_TYPE_NORMAL) {
        type = IsEnvelopType(sizeId) ? "ENV" : "OFF";
    } else {
        type = GetPaperTypePJLString(typeId);
    }
    if (type == nullptr) {
        LogErrorf("Error - media type %d has no PJL word\n", typeId);
        return 0;
    }
    out.Line("@PJL SET PAPER=", paper);
    out.Line("@PJL SET PAPERTYPE=", type);
    return 1;
}

int DirectPrintCommandUtil::writeOrientationPJL(const PrintOptionSet& options, PJLLineBuffer& out)
{
    const auto* orientation = options.GetAs<Orientation>(Attr::ATTR_ORIENTATION);
    if (orientation == nullptr || orientation->GetValue() == Orientation::ORIENTATION_PORTRAIT) {
        out.Append("@PJL SET ORIENTATION=PORTRAIT\r\n");
        return 1;
    }
    if (orientation->GetValue() == Orientation::ORIENTATION_LANDSCAPE) {
        out.Append("@PJL SET ORIENTATION=LANDSCAPE\r\n");
        return 1;
    }
    LogErrorf("Error - orientation %d has no PJL word\n", static_cast<int>(orientation->GetValue()));
    return 0;
}

void DirectPrintCommandUtil::writeDuplexPJL(const PrintOptionSet& options, PJLLineBuffer& out)
{
    const auto* duplex = options.GetAs<Duplex>(Attr::ATTR_DUPLEX);
    if (duplex == nullptr) {
        return;
    }
    switch (duplex->GetValue()) {
    case Duplex::DUPLEX_OFF:
        out.Append("@PJL SET DUPLEX=OFF\r\n");
        break;
    case Duplex::DUPLEX_LONG_EDGE:
        out.Append("@PJL SET DUPLEX=ON\r\n");
        out.Append("@PJL SET BINDING=LONGEDGE\r\n");
        break;
    case Duplex::DUPLEX_SHORT_EDGE:
        out.Append("@PJL SET DUPLEX=ON\r\n");
        out.Append("@PJL SET BINDING=SHORTEDGE\r\n");
        break;
    default:
        break;
    }
}

void DirectPrintCommandUtil::writeJobAttrPJL(const DirectPrintDoc& document, uint64_t fileSize, PJLLineBuffer& out)
{
    out.Append("@PJL SET JOBATTR=\"@ZOOM=0\"\r\n");
    out.Append("@PJL SET JOBATTR=\"@FSTP=");
    out.Append(std::to_string(document.GetStartRangePageNo()).c_str());
    out.Append("\"\r\n@PJL SET JOBATTR=\"@LSTP=");
    out.Append(std::to_string(document.GetEndRangePageNo()).c_str());
    out.Append("\"\r\n@PJL SET JOBATTR=\"@FILESIZE=");
    out.Append(std::to_string(fileSize).c_str());
    out.Append("\"\r\n");
}

void DirectPrintCommandUtil::writeEnterLanguagePJL(const DirectPrintDoc& document, PJLLineBuffer& out)
{
    static const char* const kLanguages[] = {"PDF", "TIFF", "JPEG", "BMP", "PNG"};
    const int type = document.GetDirectPrintType();
    out.Line("@PJL ENTER LANGUAGE=", (type >= 0 && type <= 4) ? kLanguages[type] : "");
}

} // namespace PDLComposer
} // namespace TervanePDLComposer
