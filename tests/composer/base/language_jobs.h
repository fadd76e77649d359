// Whole jobs in every raster printer language through PrintJob: the options each language
// needs, one page with a picture from a pixel buffer, and the recorded stream and statuses.
#pragma once

#include "model/document/BufferImageData.h"
#include "model/document/DocumentSet.h"
#include "model/document/FileImageData.h"
#include "model/document/Page.h"
#include "job/PrintJob.h"
#include "model/option/AllAttributes.h"
#include "support/RecordingSinks.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace language_jobs {

using namespace TervanePDLComposer;
using namespace TervanePDLComposer::PrintOptionAttribute;
using Common::Types::NPX_MARGIN;
using Common::Types::NPX_SIZE;

struct Language {
    const char* name;
    int pdl;
    int variant;  // PCL XL compression; 0 elsewhere
};

inline const std::vector<Language>& RasterLanguages()
{
    static const std::vector<Language> languages = {
        {"PCL XL delta row", PDLType::PDL_PCL6, PCL6TypeInfo::COMPRESSION_DELTA_ROW},
        {"PCL XL banded JPEG", PDLType::PDL_PCL6, PCL6TypeInfo::COMPRESSION_BANDED_JPEG},
        {"PCL XL whole JPEG", PDLType::PDL_PCL6, PCL6TypeInfo::COMPRESSION_WHOLE_JPEG},
        {"QVX", PDLType::PDL_QVX, 0},
        {"PCL3GUI", PDLType::PDL_PCL3GUI, 0},
        {"fax", PDLType::PDL_FAX, 0},
        {"PDF", PDLType::PDL_PDF, 0},
    };
    return languages;
}

// A scratch folder that is removed with its files.
class Folder {
public:
    Folder()
    {
        char name[] = "/tmp/tpc_langjob_XXXXXX";
        const char* made = ::mkdtemp(name);
        m_path = made != nullptr ? std::string(made) + "/" : std::string();
    }
    ~Folder()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline void AddLanguageOptions(PrintOptionSet& options, const Language& language, const std::string& folder)
{
    switch (language.pdl) {
    case PDLType::PDL_PCL6: options.Add(PDLType(PDLType::PDL_PCL6, PCL6TypeInfo(language.variant))); break;
    case PDLType::PDL_QVX: options.Add(PDLType(PDLType::PDL_QVX, QVXTypeInfo("", 3, 3, 0))); break;
    case PDLType::PDL_FAX:
        options.Add(PDLType(PDLType::PDL_FAX, FAXTypeInfo(FAXTypeInfo::QUALITY_STANDARD, folder.c_str(), "p")));
        break;
    default: options.Add(PDLType(static_cast<PDLType::Enum_PDLType>(language.pdl))); break;
    }
    if (language.pdl == PDLType::PDL_FAX)
        options.Add(Media(Media::MEDIA_SIZE_LETTER, 1, NPX_SIZE{2550, 3300}, NPX_MARGIN{50, 50, 50, 50}, 0));
    else
        options.Add(Media(Media::MEDIA_SIZE_A6, 1, NPX_SIZE{1240, 1748}, NPX_MARGIN{50, 50, 50, 50}, 0));
    options.Add(Chromaticity(1));
    if (language.pdl != PDLType::PDL_FAX && language.pdl != PDLType::PDL_PDF)
        options.Add(Resolution(300, 300, Resolution::BITS_PER_PIXEL_1));
}

// A picture of w x h RGB pixels with detail in every row, so that no band is white.
inline std::vector<unsigned char> Picture(unsigned int w, unsigned int h)
{
    const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
    std::vector<unsigned char> px(stride * h, 0);
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x) {
            unsigned char* p = &px[y * stride + x * 3];
            p[0] = static_cast<unsigned char>(x * 7 + y);
            p[1] = static_cast<unsigned char>(y * 3);
            p[2] = ((x / 5 + y / 5) % 2) ? 220 : 30;
        }
    return px;
}

// One job: options, one page of one picture, and the stream and monitor it reports to.
struct LanguageJob {
    explicit LanguageJob(const Language& language)
    {
        AddLanguageOptions(options, language, folder.path());
        pixels = Picture(300, 400);
        PageData::BufferImageData image(pixels.data(), unsigned(pixels.size()), 300, 400,
                                        PageData::BufferImageData::COLORSPACE_RGB, PageData::ImageData::ROTATE_0);
        PageData::Page page;
        page.Add(image);
        documents.Add(page);
    }

    // One page of the image file at path.
    LanguageJob(const Language& language, const std::string& path)
    {
        AddLanguageOptions(options, language, folder.path());
        PageData::Page page;
        page.Add(PageData::FileImageData(Common::Util::NPX_String(path.c_str()), PageData::ImageData::ROTATE_0));
        documents.Add(page);
    }

    // Runs the job through PrintJob; current points at the running job meanwhile (a cancel
    // uses it).
    int Run(DataStream::IOutputStream& stream, IPrintingStatusMonitor& monitor, PrintJob** current = nullptr)
    {
        PrintJob print(stream, monitor, 10000000);
        if (current != nullptr)
            *current = &print;
        print.Prepare(options);
        const int result = print.Print(&documents);
        if (current != nullptr)
            *current = nullptr;
        return result;
    }

    Folder folder;
    PrintOptionSet options;
    PageData::DocumentSet documents;
    std::vector<unsigned char> pixels;
};

} // namespace language_jobs
