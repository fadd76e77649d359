// Mode-10 row compression of 24-bit RGB rows against the previous row (the seed row):
// pixels are copied from the seed row, repeated, taken from a neighbour or a one-entry
// colour cache, or sent as a small delta or a 23-bit colour. The low bit of blue is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace TervanePDLComposer::PDLComposer::PCL3GUIComposer {

class Mode10 {
public:
    static constexpr unsigned int kBytesPerPixel = 3;
    // Largest row the encoder takes, in bytes.
    static constexpr size_t kMaxRowBytes = size_t(1) << 28;

    // rowBytes: the bytes of one row's pixels (3 per pixel). The seed row starts white.
    explicit Mode10(size_t rowBytes);
    virtual ~Mode10();
    Mode10(const Mode10&) = delete;
    Mode10& operator=(const Mode10&) = delete;

    // Compresses the row's first rowBytes bytes (the row is not changed) and makes it the new
    // seed row. 1 on success, 0 when the encoder has no buffers.
    int Process(const unsigned char* row, size_t rowBytes);
    const unsigned char* getCompressedBuffer() const { return m_pOutput.get(); }
    uint32_t getCompressedSize() const { return m_nOutputSize; }
    size_t getRowBytes() const { return m_nRowBytes; }
    // 1 when the buffers could not be had.
    int isAllocFailed() const { return m_fAllocFailed; }

    // The seed row becomes white, when a row was compressed since the last reset.
    void initSeedRowBuffer();
    // The seed row becomes white.
    void resetSeedRow();
    // The row's first rowBytes bytes become the seed row, as if the row had been compressed.
    // 1 on success, 0 when the encoder has no buffers or the row is short.
    int setSeedRow(const unsigned char* row, size_t rowBytes);

    // Worst-case compressed size of a row of rowBytes bytes.
    static size_t OutputCapacity(size_t rowBytes) { return rowBytes + rowBytes / 2 + 8; }

private:
    std::unique_ptr<unsigned char[]> m_pOutput;
    // The seed row's pixels, and those of the row being compressed (the next seed row), as
    // 24-bit values with the low bit of blue cleared.
    std::unique_ptr<uint32_t[]> m_pSeedRow;
    std::unique_ptr<uint32_t[]> m_pWorkRow;
    uint32_t m_nOutputSize;
    size_t m_nRowBytes;
    int m_fAllocFailed;
    int m_fSeedResetPending;
};

} // namespace TervanePDLComposer::PDLComposer::PCL3GUIComposer
