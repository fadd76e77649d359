// The document-viewer engine (liblumoViewerJni.so): the seven functions that render pages of
// a document the host opened, always on the host's opaque document handle. Every function
// with an error out-parameter sets it to 0 on success and to another value on failure.
#pragma once

extern "C" {

// Page orientation for later size and rendering calls (portrait is always 1).
void _SetPortrait(void* handle, int portrait, int* error);
// Resolution of later page sizes and renderings, in dots per inch.
void _SetDisplayDPI(void* handle, int dpi, int* error);
// The document's page count; below 1 means no count.
int _PageTotalCount(void* handle);
// A second page count, for when _PageTotalCount gave below 1.
int _PageCount(void* handle);
// The size in pixels of a page (from 1) at the current resolution and the zoom (always 100).
void _PageImageSize(void* handle, int page, int zoom, int* width, int* height, int* error);
// Pixel layout of later renderings (Enum_LumoColorType).
void _SetColorType(void* handle, int colorType, int* error);
// Renders the window (x, y, width x height) of a page into buffer, top row first, rows
// rowBytes apart, in the colour type last set.
void _Create_PageImage2(void* handle, int page, int zoom, int x, int y, int width, int height,
                        int rowBytes, unsigned char* buffer, int* error);

} // extern "C"

namespace TervanePDLComposer::Viewer {

constexpr int LUMO_ERR_OK = 0;  // the engine's "_ERR_OK"
constexpr int LUMO_ZOOM = 100;

enum Enum_LumoColorType {
    LUMO_COLOR_GRAY8 = 1,   // 8 bits per pixel
    LUMO_COLOR_RGB24 = 9,   // 24 bits per pixel, R G B
    LUMO_COLOR_BGR24 = 10,  // 24 bits per pixel, B G R
};

} // namespace TervanePDLComposer::Viewer
