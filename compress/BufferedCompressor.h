// Compressor that codes every band by itself into a buffer it owns, choosing the method
// per band in automatic mode.
#pragma once

#include <cstddef>
#include <memory>

#include "compress/CompOutputBuffer.h"
#include "compress/ICompressor.h"
#include "compress/XORFBB.h"

namespace TervanePDLComposer::Compress {

class BufferedCompressor : public ICompressor {
public:
    BufferedCompressor(CompMode mode, int bitsPerPixel);
    ~BufferedCompressor() override;
    BufferedCompressor(const BufferedCompressor&) = delete;
    BufferedCompressor& operator=(const BufferedCompressor&) = delete;

    int init(int width, int rows, int bufferSize) override;
    int finalize() override;
    int compress(const unsigned char* pData, int width, int rows) override;
    unsigned char* getCompressedBuf() override;
    int getCompressedSize() override;
    int clearCompressedBuf() override;
    int setProperty(enumCompProperty id, int value) override;
    int getBitsPerPixel() override;

    // Codes XOR-FBB bands with a distance table of this compressor's own in place of the
    // process-wide one, so that compressors on other threads may code at the same time.
    // False when there is no memory for it.
    bool keepOwnTables();

private:
    int decideCompMode(int width, int rows) const;
    bool updateLocalBuffer(int mode, std::size_t rowBytes, std::size_t rows);
    int fbbSearchParameter() const;
    bool compressJBIG(const unsigned char* pData, int width, int rows);

    CompMode m_eMode;
    unsigned char* m_pWorkBuffer = nullptr;
    std::size_t m_nWorkCapacity = 0;
    CompOutputBuffer m_out;
    int m_nFBBScheduleA = 0;
    int m_nFBBScheduleB = 1;
    int m_nResolution = 600;
    int m_nAllowLZW77 = 0;
    int m_nBitsPerPixel;
    int m_nJBIGNoTPBON = 0;
    std::unique_ptr<XORFBB_Table> m_pFBBTable;
};

}  // namespace TervanePDLComposer::Compress
