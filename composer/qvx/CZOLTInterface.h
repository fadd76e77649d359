// Adapter of the QVX composer to the colour engine: builds the engine's creation and
// conversion strings, holds one engine handle for a sheet and turns frame-buffer bands into
// halftoned device planes.
#pragma once

#include <cstddef>

namespace TervanePDLComposer::PDLComposer::QVXComposer {

// Pixel layout of the rows handed to the engine.
enum SAppColorMode : int {
    APP_GRAY8 = 1,
    APP_RGB24 = 2,
    APP_BGR24 = 3,
    APP_CMYK32 = 4,
    APP_BGRA32 = 5,
    APP_RGBA32 = 8,
    APP_RGBO32 = 16,
    APP_ARGB32 = 17,
};

// Planes and bits of the engine's output.
enum SDeviceColorMode : int {
    DEVICE_BLACK1 = 1,
    DEVICE_BLACK2 = 2,
    DEVICE_BLACK4 = 4,
    DEVICE_KCMY1x4 = 0x10000,
    DEVICE_KCMY2x4 = 0x20000,
    DEVICE_KCMY4x4 = 0x40000,
};

// One band. Input: the caller fills width, height and data (and size, when known, the bytes
// data holds). Output: the caller fills width and height; process sets size and data to the
// engine's buffer, valid until the next call on the adapter.
struct SImageBufferDesc {
    unsigned long width = 0;
    unsigned long height = 0;
    unsigned long size = 0;
    unsigned char* data = nullptr;
};

class CZOLTInterface {
public:
    static constexpr size_t kCreationStringSize = 512;
    static constexpr size_t kConversionStringSize = 256;
    // Longest colour-table path the creation string carries.
    static constexpr size_t kMaxCTSPathLength = 458;

    CZOLTInterface() = default;
    ~CZOLTInterface();
    CZOLTInterface(const CZOLTInterface&) = delete;
    CZOLTInterface& operator=(const CZOLTInterface&) = delete;

    // Opens and sets up the engine handle; false when a handle is open already or the engine
    // refuses.
    bool init(const char* ctsPath, SAppColorMode input, unsigned long sourceHeight, SDeviceColorMode output,
              int bitsPerPixel, int blackOptimisation);
    // Converts one band; false when no handle is open or the engine gives back no buffer.
    bool process(const SImageBufferDesc& input, SImageBufferDesc& output);
    // Releases the handle: 1 (also without one), 0 when the engine refuses (the handle is kept).
    int deinit();

    bool isOpen() const { return m_hHandle != nullptr; }
    // The engine's row counter: where the next band starts. Engines that share the bands of
    // one page are each set to the band's row before they convert it.
    long bandRow() const;
    void setBandRow(long row);
    // Moves the counter on as converting a band of that many rows would.
    void skipBand(unsigned long rows);

    // The creation string: the two empty library entries and, for a path the string can carry
    // (at most kMaxCTSPathLength characters, no double quote or comma), the colour-table path.
    static void MakeCreationString(const char* ctsPath, char (&buffer)[kCreationStringSize]);
    // The conversion string; false when it does not fit (never with the names below).
    static bool MakeConversionString(int blackOptimisation, SAppColorMode input, SDeviceColorMode output,
                                     int bitsPerPixel, unsigned long sourceHeight,
                                     char (&buffer)[kConversionStringSize]);
    // Names in the parameter strings; "" for other values.
    static const char* AppColorModeName(int mode);
    static const char* DeviceColorModeName(int mode);
    // Whether the creation string can carry the path.
    static bool CanCarryPath(const char* ctsPath);

private:
    void* m_hHandle = nullptr;
    SAppColorMode m_eInput = APP_GRAY8;
    SDeviceColorMode m_eOutput = DEVICE_BLACK1;
    unsigned long m_nSourceHeight = 0;
};

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
