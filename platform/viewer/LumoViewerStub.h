// Control of the stand-in document-viewer engine: tests register documents and get the
// handle that the engine's seven functions (LumoViewerEngine.h) accept.
// Handles are registry keys above 2^32, never addresses.
#pragma once

extern "C" {

// Page size in pixels at 300 dots per inch; other resolutions scale it.
struct LumoStubPage {
    int width;
    int height;
};

enum LumoStubCall {
    LUMO_STUB_SET_PORTRAIT = 0,
    LUMO_STUB_SET_DISPLAY_DPI,
    LUMO_STUB_PAGE_TOTAL_COUNT,
    LUMO_STUB_PAGE_COUNT,
    LUMO_STUB_PAGE_IMAGE_SIZE,
    LUMO_STUB_SET_COLOR_TYPE,
    LUMO_STUB_CREATE_PAGE_IMAGE2,
    LUMO_STUB_CALL_COUNT
};

// Error values of the stand-in.
enum LumoStubError {
    LUMO_STUB_ERR_UNKNOWN_HANDLE = 1,
    LUMO_STUB_ERR_BAD_PAGE = 2,
    LUMO_STUB_ERR_BAD_WINDOW = 3,
    LUMO_STUB_ERR_BAD_ARGUMENT = 4,
};

struct LumoStubState {
    int portrait;    // last _SetPortrait value (0 before)
    int dpi;         // current resolution (300 before any _SetDisplayDPI)
    int colorType;   // last accepted colour type (9, RGB, before)
    int calls[LUMO_STUB_CALL_COUNT];
};

// Registers a document of pageCount pages; both page counts answer pageCount.
void* LumoStub_OpenDocument(const LumoStubPage* pages, int pageCount);
void LumoStub_CloseDocument(void* handle);
// What _PageTotalCount and _PageCount answer for the document.
void LumoStub_SetPageCounts(void* handle, int totalCount, int count);
// From now on the call reports this error (0: succeeds again).
void LumoStub_SetError(void* handle, int call, int error);
// 1 and the document's state, or 0 for an unknown handle.
int LumoStub_GetState(void* handle, LumoStubState* state);
// The byte that a rendering puts at page pixel (x, y) for channel 0 (R, or gray), 1 (G) or 2 (B).
unsigned char LumoStub_PixelValue(int page, int channel, int x, int y);

} // extern "C"
