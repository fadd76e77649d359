// Fax jobs for the composer tests: options, pages of a colour picture, a scratch fax folder,
// and a composer that shows its composed sheets.
#pragma once

#include "composer/fax/FAXComposer.h"
#include "model/document/BufferImageData.h"
#include "model/document/DocumentSet.h"
#include "model/document/Page.h"
#include "model/option/AllAttributes.h"
#include "support/RecordingSinks.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace faxtest {

using namespace TervanePDLComposer;
using PrintOptionAttribute::FAXTypeInfo;
using PrintOptionAttribute::Media;

// A folder of its own under /tmp, removed with whatever it holds.
class Folder {
public:
    // mkdtemp fills in the six X in place and creates the folder, so each Folder gets its own. On
    // failure the path stays empty and Remove does nothing.
    Folder()
    {
        char templ[] = "/tmp/tpc_fax_XXXXXX";
        const char* made = mkdtemp(templ);
        m_path = made != nullptr ? made : "";
    }
    ~Folder() { Remove(m_path); }
    // Two owners of one path would both remove it, the first while the other still uses it.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& path() const { return m_path; }
    // Names in the folder, sorted.
    std::vector<std::string> Names() const { return NamesIn(m_path); }
    // A folder that can't be opened gives an empty list, just as an empty one does. readdir
    // promises no order, hence the sort; it compares characters, so "s10" comes before "s2".
    static std::vector<std::string> NamesIn(const std::string& path)
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(path.c_str())) {
            while (const dirent* e = readdir(dir)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..")
                    names.push_back(n);
            }
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Goes depth first, because rmdir takes only an empty directory. Errors are ignored, so
    // whatever can't be removed stays behind without failing a test.
    static void Remove(const std::string& path)
    {
        if (path.empty())
            return;
        if (DIR* dir = opendir(path.c_str())) {
            while (const dirent* e = readdir(dir)) {
                const std::string n = e->d_name;
                if (n == "." || n == "..")
                    continue;
                const std::string child = path + "/" + n;
                struct stat st {};
                // lstat looks at the entry itself, so a symbolic link to a directory is unlinked
                // as a link; stat would send the walk into its target.
                if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    Remove(child);
                else
                    ::unlink(child.c_str());
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    }

private:
    std::string m_path;
};

// The composer with its composed sheets in view.
class ShowingFaxComposer : public PDLComposer::FAXComposer::FAXComposer {
public:
    using FAXComposer::FAXComposer;
    // The pointers come from the composer's own set: the caller doesn't own them and uses them
    // only while the composer lives.
    std::vector<const PageData::Page*> Sheets() const
    {
        std::vector<const PageData::Page*> sheets;
        auto* it = m_composedDocumentSet.CreateIterator();
        while (it->HasNext())
            sheets.push_back(static_cast<const PageData::Page*>(it->Next()));
        PageData::DeleteIterator(it);
        return sheets;
    }
};

// A w x h RGB picture: colour bars, a gray ramp and black text-like strokes.
inline std::vector<unsigned char> Picture(unsigned w, unsigned h)
{
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a row of 16. The
    // padding, and pixels no branch below sets, stay white.
    const unsigned stride = (w * 3 + 3) / 4 * 4;
    std::vector<unsigned char> px(size_t(stride) * h, 0xFF);
    static const unsigned char bars[5][3] = {{255, 60, 0}, {0, 60, 255}, {255, 0, 0}, {0, 0, 255}, {0, 200, 0}};
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            unsigned char* p = &px[size_t(y) * stride + x * 3];
            // For 600 x 800 the bars fill rows 0 to 265, the ramp rows 266 to 532 and the strokes
            // the rest. Each bar is 120 pixels wide, and x = 599 gives 2995 / 600 = 4, the last
            // bar.
            if (y < h / 3) {
                const auto* c = bars[(x * 5) / w];
                p[0] = c[0], p[1] = c[1], p[2] = c[2];
            } else if (y < 2 * h / 3) {
                p[0] = p[1] = p[2] = static_cast<unsigned char>((x * 255) / w);
            } else if ((y / 6) % 3 == 0 && (x / 9) % 4 != 3) {
                // Strokes are 6 rows high in every 18, and 27 black columns are followed by 9
                // white ones. At h = 800 the first full stroke is rows 540 to 545.
                p[0] = p[1] = p[2] = 0;
            }
        }
    return px;
}

struct Job {
    PrintOptionAttribute::PrintOptionSet options;
    PageData::DocumentSet documents;
    TpcTest::EventLog log;
    TpcTest::RecordingStream stream{&log};
    TpcTest::RecordingMonitor monitor{&log};
    std::atomic<int> running{1};
    // Owns the buffers whose addresses AddPage hands to the images. Each has its own allocation,
    // so adding pages doesn't move the earlier ones.
    std::vector<std::unique_ptr<std::vector<unsigned char>>> pixels;
    std::vector<std::string> pageFiles;
    // Runs at every status, with the composer's job in view (cancels use it).
    std::function<void(int, int)> onStatus;
    // The composer's coding budget when set (0: the rows are coded on the job thread).
    std::optional<uint64_t> codingBudget;

    Job(int paper, const Common::Types::NPX_SIZE& size, const std::string& folder, const std::string& prefix,
        FAXTypeInfo::Enum_QualityType quality = FAXTypeInfo::QUALITY_STANDARD)
    {
        options.Add(Media(paper, 1, size, Common::Types::NPX_MARGIN{50, 50, 50, 50}, 0));
        options.Add(PrintOptionAttribute::PDLType(PrintOptionAttribute::PDLType::PDL_FAX,
                                                  FAXTypeInfo(quality, folder.c_str(), prefix.c_str())));
    }
    // A Job can't be copied or moved, since it holds an atomic, and its stream and monitor keep
    // the address of its log. Returning the temporary directly builds it in the caller's variable.
    static Job Letter(const std::string& folder, const std::string& prefix = "p")
    {
        return Job(Media::MEDIA_SIZE_LETTER, {2550, 3300}, folder, prefix);
    }

    // One page holding one picture of w x h, turned by rotate.
    void AddPage(unsigned w = 600, unsigned h = 800, bool white = false,
                 PageData::ImageData::Enum_ImageRotateMode rotate = PageData::ImageData::ROTATE_0)
    {
        std::vector<unsigned char> picture = Picture(w, h);
        if (white)
            std::fill(picture.begin(), picture.end(), 0xFF);
        pixels.push_back(std::make_unique<std::vector<unsigned char>>(std::move(picture)));
        PageData::BufferImageData image(pixels.back()->data(), unsigned(pixels.back()->size()), w, h,
                                        PageData::BufferImageData::COLORSPACE_RGB, rotate);
        PageData::Page page;
        page.Add(image);
        documents.Add(page);
    }

    // Runs the job; sheets receives copies of the composed sheets' rendering when asked.
    int Run(const std::function<void(ShowingFaxComposer&)>& after = {})
    {
        // Records each status before calling onStatus, so the log already shows the status that a
        // callback reacts to.
        struct Hook : IPrintingStatusMonitor {
            Job* job;
            void Notify(const Enum_PrintingStatusType& type, int value) override
            {
                job->monitor.Notify(type, value);
                if (job->onStatus)
                    job->onStatus(type, value);
            }
        } hook;
        hook.job = this;
        ShowingFaxComposer composer(options, stream, running, hook);
        // An unset budget leaves the composer's default in force, which is why 0 needs to be
        // distinct from unset.
        if (codingBudget)
            composer.setCodingBudget(*codingBudget);
        const int result = composer.generate(documents);
        pageFiles = composer.getPageFiles();
        // Called whatever the result, and while the composer that holds the sheets is still alive.
        if (after)
            after(composer);
        return result;
    }

    // The statuses other than progress.
    std::string Steps() const
    {
        std::string t;
        for (const auto& s : monitor.statuses) {
            // rfind with position 0 is a prefix test, so (1,1) (3,0) (3,5) (4,1) becomes "(1,1)
            // (4,1)".
            if (s.rfind("(3,", 0) == 0)
                continue;
            if (!t.empty())
                t += ' ';
            t += s;
        }
        return t;
    }
    std::vector<int> Progress() const
    {
        std::vector<int> out;
        // The text after the prefix keeps its bracket, as in "44)", and stoi stops there, giving
        // 44.
        for (const auto& s : monitor.statuses)
            if (s.rfind("(3,", 0) == 0)
                out.push_back(std::stoi(s.substr(3)));
        return out;
    }
};

} // namespace faxtest
