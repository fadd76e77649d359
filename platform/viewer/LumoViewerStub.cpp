// Stand-in document-viewer engine: documents registered by tests, rendered as a
// deterministic pattern that tests can check pixel by pixel.
#include "platform/viewer/LumoViewerStub.h"

#include "platform/viewer/LumoViewerEngine.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Document {
    std::vector<LumoStubPage> pages;
    int totalCount = 0;
    int count = 0;
    int errors[LUMO_STUB_CALL_COUNT] = {};
    LumoStubState state = {};
};

constexpr uint64_t kFirstHandle = 0x5A00000000001000ULL;
constexpr uint64_t kHandleStep = 0x10;

std::mutex g_mutex;
std::map<uint64_t, Document> g_documents;
uint64_t g_nextHandle = kFirstHandle;

Document* Find(void* handle)
{
    auto it = g_documents.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)));
    return it == g_documents.end() ? nullptr : &it->second;
}

void SetError(int* error, int value)
{
    if (error) {
        *error = value;
    }
}

// Finds the document and counts the call; e receives the error the call is set to fail
// with (0 when it is not). Null, with the error reported, for an unknown handle.
Document* Enter(void* handle, LumoStubCall call, int* error, int& e)
{
    Document* doc = Find(handle);
    if (!doc) {
        SetError(error, LUMO_STUB_ERR_UNKNOWN_HANDLE);
        return nullptr;
    }
    ++doc->state.calls[call];
    e = doc->errors[call];
    return doc;
}

int64_t Scaled(int size300, int dpi)
{
    return static_cast<int64_t>(size300) * dpi / 300;
}

} // namespace

extern "C" {

void* LumoStub_OpenDocument(const LumoStubPage* pages, int pageCount)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Document doc;
    if (pages && pageCount > 0) {
        doc.pages.assign(pages, pages + pageCount);
    }
    doc.totalCount = doc.count = static_cast<int>(doc.pages.size());
    doc.state.dpi = 300;
    doc.state.colorType = TervanePDLComposer::Viewer::LUMO_COLOR_RGB24;
    const uint64_t key = g_nextHandle;
    g_nextHandle += kHandleStep;
    g_documents.emplace(key, doc);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(key));
}

void LumoStub_CloseDocument(void* handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_documents.erase(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)));
}

void LumoStub_SetPageCounts(void* handle, int totalCount, int count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Document* doc = Find(handle)) {
        doc->totalCount = totalCount;
        doc->count = count;
    }
}

void LumoStub_SetError(void* handle, int call, int error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Document* doc = Find(handle);
    if (doc && call >= 0 && call < LUMO_STUB_CALL_COUNT) {
        doc->errors[call] = error;
    }
}

int LumoStub_GetState(void* handle, LumoStubState* state)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Document* doc = Find(handle);
    if (!doc || !state) {
        return 0;
    }
    *state = doc->state;
    return 1;
}

unsigned char LumoStub_PixelValue(int page, int channel, int x, int y)
{
    switch (channel) {
    case 0:
        return static_cast<unsigned char>(x + 2 * y + 17 * page);
    case 1:
        return static_cast<unsigned char>(3 * x + y + 5 * page);
    default:
        return static_cast<unsigned char>((x ^ y) + page);
    }
}

void _SetPortrait(void* handle, int portrait, int* error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int e = 0;
    Document* doc = Enter(handle, LUMO_STUB_SET_PORTRAIT, error, e);
    if (!doc) {
        return;
    }
    if (e == 0) {
        doc->state.portrait = portrait;
    }
    SetError(error, e);
}

void _SetDisplayDPI(void* handle, int dpi, int* error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int e = 0;
    Document* doc = Enter(handle, LUMO_STUB_SET_DISPLAY_DPI, error, e);
    if (!doc) {
        return;
    }
    if (e == 0 && (dpi < 1 || dpi > 2400)) {
        e = LUMO_STUB_ERR_BAD_ARGUMENT;
    }
    if (e == 0) {
        doc->state.dpi = dpi;
    }
    SetError(error, e);
}

int _PageTotalCount(void* handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int e = 0;
    Document* doc = Enter(handle, LUMO_STUB_PAGE_TOTAL_COUNT, nullptr, e);
    if (!doc) {
        return 0;
    }
    return doc->totalCount;
}

int _PageCount(void* handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int e = 0;
    Document* doc = Enter(handle, LUMO_STUB_PAGE_COUNT, nullptr, e);
    if (!doc) {
        return 0;
    }
    return doc->count;
}

void _PageImageSize(void* handle, int page, int zoom, int* width, int* height, int* error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int e = 0;
    Document* doc = Enter(handle, LUMO_STUB_PAGE_IMAGE_SIZE, error, e);
    if (!doc) {
        return;
    }
    if (e == 0 && (page < 1 || page > static_cast<int>(doc->pages.size()))) {
        e = LUMO_STUB_ERR_BAD_PAGE;
    }
    if (e == 0 && (zoom != TervanePDLComposer::Viewer::LUMO_ZOOM || !width || !height)) {
        e = LUMO_STUB_ERR_BAD_ARGUMENT;
    }
    if (e == 0) {
        const LumoStubPage& p = doc->pages[static_cast<size_t>(page - 1)];
        *width = static_cast<int>(Scaled(p.width, doc->state.dpi));
        *height = static_cast<int>(Scaled(p.height, doc->state.dpi));
    }
    SetError(error, e);
}

void _SetColorType(void* handle, int colorType, int* error)
{
    using namespace TervanePDLComposer::Viewer;
    std::lock_guard<std::mutex> lock(g_mutex);
    int e = 0;
    Document* doc = Enter(handle, LUMO_STUB_SET_COLOR_TYPE, error, e);
    if (!doc) {
        return;
    }
    if (e == 0 && colorType != LUMO_COLOR_GRAY8 && colorType != LUMO_COLOR_RGB24 &&
        colorType != LUMO_COLOR_BGR24) {
        e = LUMO_STUB_ERR_BAD_ARGUMENT;
    }
    if (e == 0) {
        doc->state.colorType = colorType;
    }
    SetError(error, e);
}

void _Create_PageImage2(void* handle, int page, int zoom, int x, int y, int width, int height,
                        int rowBytes, unsigned char* buffer, int* error)
{
    using namespace TervanePDLComposer::Viewer;
    std::lock_guard<std::mutex> lock(g_mutex);
    int e = 0;
    Document* doc = Enter(handle, LUMO_STUB_CREATE_PAGE_IMAGE2, error, e);
    if (!doc) {
        return;
    }
    if (e == 0 && (page < 1 || page > static_cast<int>(doc->pages.size()))) {
        e = LUMO_STUB_ERR_BAD_PAGE;
    }
    const int channels = doc->state.colorType == LUMO_COLOR_GRAY8 ? 1 : 3;
    if (e == 0) {
        const LumoStubPage& p = doc->pages[static_cast<size_t>(page - 1)];
        const int64_t pageW = Scaled(p.width, doc->state.dpi);
        const int64_t pageH = Scaled(p.height, doc->state.dpi);
        if (x < 0 || y < 0 || width < 1 || height < 1 || int64_t{x} + width > pageW ||
            int64_t{y} + height > pageH) {
            e = LUMO_STUB_ERR_BAD_WINDOW;
        } else if (!buffer || zoom != LUMO_ZOOM || int64_t{rowBytes} < int64_t{width} * channels) {
            e = LUMO_STUB_ERR_BAD_ARGUMENT;
        }
    }
    if (e == 0) {
        const bool bgr = doc->state.colorType == LUMO_COLOR_BGR24;
        for (int r = 0; r < height; ++r) {
            unsigned char* row = buffer + static_cast<int64_t>(r) * rowBytes;
            for (int c = 0; c < width; ++c) {
                for (int ch = 0; ch < channels; ++ch) {
                    const int source = bgr ? 2 - ch : ch;
                    row[c * channels + ch] = LumoStub_PixelValue(page, source, x + c, y + r);
                }
            }
        }
    }
    SetError(error, e);
}

} // extern "C"
