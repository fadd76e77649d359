// Reads the rows of a started image reader on a thread of its own, a few blocks ahead of the
// composer, inside a byte budget.
#pragma once

#include "imglib/Status.h"
#include "imglib/reader/ImageReader.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace TervanePDLComposer::PageDataController {

class RowProducer {
public:
    // The reader must have started reading; it is used by the producer thread alone until
    // this object is destroyed. budget bounds the rows held in the queue.
    RowProducer(ZephImgLib::ImageReader& reader, uint64_t rowStride, uint64_t budget);
    // Stops the thread (it ends after the block it is reading) and waits for it.
    ~RowProducer();
    RowProducer(const RowProducer&) = delete;
    RowProducer& operator=(const RowProducer&) = delete;

    // False when no thread could be started: the caller reads the reader itself.
    bool isRunning() const { return m_thread.joinable(); }
    // The next rows at the row stride, as one call of the reader's readScanlines would give
    // them: fewer only at the end of the image, the reader's failure once the rows before it
    // are delivered.
    ZephImgLib::Status read(uint8_t* buffer, uint32_t rows, uint32_t& got);
    // Starts the next read on the producer thread, straight into buffer, while the caller does
    // other work; finishRead gives what read would have. The buffer stays the producer's until
    // then, and nothing else is read in between.
    void startRead(uint8_t* buffer, uint32_t rows);
    ZephImgLib::Status finishRead(uint32_t& got);

private:
    struct Block {
        std::vector<uint8_t> bytes;
        uint32_t rows = 0;
    };
    void run();
    // Moves the queued rows into the started read's buffer (the mutex held).
    void fillTargetFromQueue();
    // The started read has what it can get: marks it done (the mutex held).
    void completeTarget();

    ZephImgLib::ImageReader& m_rReader;
    const uint64_t m_nRowStride;
    uint32_t m_nBlockRows = 1;
    size_t m_nMaxQueued = 1;

    std::mutex m_mutex;
    std::condition_variable m_cvSpace;  // the producer waits for room
    std::condition_variable m_cvRows;   // the consumer waits for rows
    std::deque<Block> m_queue;
    std::vector<Block> m_free;          // blocks handed back for reuse
    bool m_fStop = false;
    bool m_fEnded = false;              // no more blocks will come
    ZephImgLib::Status m_eStatus = ZephImgLib::StatusOk;
    uint32_t m_nFrontPos = 0;           // rows of the queue's first block already taken

    // The started read: its buffer, the rows asked and those it has.
    uint8_t* m_pTarget = nullptr;
    uint32_t m_nTargetRows = 0;
    uint32_t m_nTargetGot = 0;
    bool m_fTargetPending = false;      // the producer thread fills it
    bool m_fTargetDone = false;

    // Consumer side only.
    Block m_current;
    uint32_t m_nCurrentPos = 0;
    bool m_fFailed = false;

    std::thread m_thread;
};

} // namespace TervanePDLComposer::PageDataController
