// Decodes the rows of an image window on a thread of its own, into a ring of rows a little
// ahead of the reader that scales them.
#pragma once

#include "imglib/ImageDecoder.h"
#include "imglib/Noncopyable.h"
#include "imglib/Status.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ZephImgLib {

class RowFeed : private Noncopyable {
public:
    // True when a thread of its own can run beside the caller (more than one core).
    static bool IsWorthAThread();

    // The decoder must be reading; from here until stop() or the destructor only the feed's
    // thread calls it. It reads the rows of the window [x, x + width) at the decoder's output
    // stride into a ring of ringRows rows (at least 1), rows in all: no further than `ahead`
    // rows, or than every row asked for so far when that is more.
    RowFeed(ImageDecoder& decoder, uint32_t x, uint32_t width, uint32_t rows, uint32_t ahead, uint32_t ringRows);
    ~RowFeed();

    // False when no thread could be started (read() then calls the decoder itself).
    bool isRunning() const { return m_thread.joinable(); }
    // The next k rows at the output stride, as decoder.readScanlines(target, k, x, width, rows)
    // would give them: fewer only where the decoder's rows end; the decoder's failure (status
    // or exception) once the rows before it are given.
    Status read(uint8_t* target, uint32_t k, uint32_t& rows);
    // Ends the thread once its read is done and waits for it; the rows in the ring are still
    // given first, then read() goes on with the decoder itself.
    void stop();

private:
    void run();
    // Rows the thread may have read by now (the mutex held).
    uint32_t limit() const;
    // The thread may read: rows left to read and a free slot (the mutex held).
    bool canRead() const;
    // Copies rows of the ring from the row `first` on, across its end if need be.
    void copyOut(uint8_t* target, uint32_t first, uint32_t count) const;

    ImageDecoder& m_decoder;
    const uint32_t m_nX;
    const uint32_t m_nWidth;
    const size_t m_nStride;
    const uint32_t m_nRows;
    const uint32_t m_nRingRows;
    // Rows of one decoder call: at most half the ring, so that rows come out soon.
    const uint32_t m_nReadRows;
    std::vector<uint8_t> m_ring;        // row i of the window at slot i % m_nRingRows

    std::mutex m_mutex;
    std::condition_variable m_cvSpace;  // the thread waits for free slots, or to stop
    std::condition_variable m_cvRows;   // the reader waits for rows
    uint32_t m_nAhead;
    uint32_t m_nAsked = 0;              // rows the reader has asked for
    uint32_t m_nRead = 0;               // rows the thread has put in the ring
    uint32_t m_nTaken = 0;              // rows the reader has taken out of it
    bool m_fWaitingForRows = false;     // the reader sleeps until rows come
    bool m_fWaitingForSpace = false;    // the thread sleeps until it can read
    bool m_fStop = false;
    bool m_fDone = true;                // the thread no longer calls the decoder
    bool m_fEnded = false;              // the thread's last read failed or ended short
    Status m_eStatus = StatusOk;
    std::exception_ptr m_error;

    std::thread m_thread;
};

} // namespace ZephImgLib
