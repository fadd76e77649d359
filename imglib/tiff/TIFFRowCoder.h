// Hands one page's rows to libtiff in order, on a coding thread of its own when a budget is
// given: the caller fills a block of rows while the thread codes the blocks before it.
#pragma once

#include "imglib/Noncopyable.h"
#include "imglib/Status.h"

#include <tiffio.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace ZephImgLib {

class TIFFRowCoder : private Noncopyable {
public:
    // Rows of rowBytes for the configured page of tif. budget bounds the bytes of every block in
    // flight; 0, too small a budget, one core or no thread to be had: rows are coded inline.
    TIFFRowCoder(TIFF* tif, uint32_t rowBytes, uint64_t budget);
    // Stops the thread after the block it codes, drops the rows not coded yet, and joins it.
    ~TIFFRowCoder();

    bool isThreaded() const { return m_thread.joinable(); }
    // Codes the page's row number index, rows given in order; libtiff may change the row. With
    // a thread the row is copied and coded later: a failure of libtiff comes back from a later
    // write or from drain.
    Status write(uint8_t* row, uint32_t index);
    // Every row given is coded (or dropped after a failure): the first failure or StatusOk. tif
    // is the caller's again until the next write.
    Status drain();

private:
    // Blocks waiting besides the one being filled and the one being coded.
    static constexpr size_t kQueuedBlocks = 3;
    static constexpr size_t kBlocks = kQueuedBlocks + 2;

    struct Block {
        std::vector<uint8_t> bytes;
        uint32_t first = 0;  // page row of the block's first row
        uint32_t rows = 0;
    };
    void run();
    // Queues the block being filled, waiting for room; the first failure stops it.
    Status handOver();

    TIFF* const m_pTIFF;
    const uint32_t m_nRowBytes;
    uint32_t m_nBlockRows = 0;

    std::mutex m_mutex;
    std::condition_variable m_cvWork;   // the thread waits for a block
    std::condition_variable m_cvSpace;  // the caller waits for room, or for the queue to empty
    std::array<Block, kQueuedBlocks> m_queue;  // a ring of m_nQueued blocks from m_nHead
    size_t m_nHead = 0;
    size_t m_nQueued = 0;
    std::vector<Block> m_free;                 // its capacity holds every block
    bool m_fCoding = false;             // the thread codes a block it took
    bool m_fStop = false;
    Status m_eStatus = StatusOk;

    Block m_filling;                    // caller side only
    std::thread m_thread;
};

} // namespace ZephImgLib
