// Row coding of a TIFF page beside the caller.
#include "imglib/tiff/TIFFRowCoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace ZephImgLib {

namespace {

// With fewer rows a block would cost more in hand-overs than the thread saves.
constexpr uint64_t kMinBlockRows = 8;
constexpr uint64_t kMaxBlockRows = 64;

} // namespace

TIFFRowCoder::TIFFRowCoder(TIFF* tif, uint32_t rowBytes, uint64_t budget) : m_pTIFF(tif), m_nRowBytes(rowBytes)
{
    const uint64_t rows = rowBytes == 0 ? 0 : budget / kBlocks / rowBytes;
    if (rows < kMinBlockRows || std::thread::hardware_concurrency() == 1)
        return;
    m_nBlockRows = uint32_t(std::min(rows, kMaxBlockRows));
    try {
        m_free.reserve(kBlocks);
        m_free.resize(kBlocks);
        for (Block& block : m_free)
            block.bytes.resize(size_t(m_nBlockRows) * m_nRowBytes);
        m_filling = std::move(m_free.back());
        m_free.pop_back();
        m_thread = std::thread(&TIFFRowCoder::run, this);
    } catch (const std::bad_alloc&) {
        // No blocks: the rows are coded inline.
    } catch (const std::system_error&) {
        // No thread: the rows are coded inline.
    }
}

TIFFRowCoder::~TIFFRowCoder()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fStop = true;
    }
    m_cvWork.notify_all();
    m_thread.join();
}

void TIFFRowCoder::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cvWork.wait(lock, [this] { return m_fStop || m_nQueued > 0; });
        if (m_fStop)
            return;
        Block block = std::move(m_queue[m_nHead]);
        m_nHead = (m_nHead + 1) % kQueuedBlocks;
        --m_nQueued;
        m_fCoding = true;
        // After a failure the rows are dropped: the page is lost.
        Status status = m_eStatus;
        lock.unlock();
        for (uint32_t i = 0; i < block.rows && status == StatusOk; ++i)
            if (TIFFWriteScanline(m_pTIFF, block.bytes.data() + size_t(i) * m_nRowBytes, block.first + i, 0) < 0)
                status = StatusIOError;
        lock.lock();
        if (m_eStatus == StatusOk)
            m_eStatus = status;
        block.rows = 0;
        m_free.push_back(std::move(block));
        m_fCoding = false;
        m_cvSpace.notify_all();
    }
}

Status TIFFRowCoder::write(uint8_t* row, uint32_t index)
{
    if (!isThreaded())
        return TIFFWriteScanline(m_pTIFF, row, index, 0) < 0 ? StatusIOError : StatusOk;
    if (m_filling.rows == 0)
        m_filling.first = index;
    std::memcpy(m_filling.bytes.data() + size_t(m_filling.rows) * m_nRowBytes, row, m_nRowBytes);
    return ++m_filling.rows == m_nBlockRows ? handOver() : StatusOk;
}

Status TIFFRowCoder::handOver()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cvSpace.wait(lock, [this] { return m_nQueued < kQueuedBlocks || m_eStatus != StatusOk; });
        if (m_eStatus != StatusOk)
            return m_eStatus;
        m_queue[(m_nHead + m_nQueued) % kQueuedBlocks] = std::move(m_filling);
        ++m_nQueued;
        // A block is free: besides the queued ones, one at most is being coded.
        m_filling = std::move(m_free.back());
        m_free.pop_back();
    }
    m_cvWork.notify_one();
    return StatusOk;
}

Status TIFFRowCoder::drain()
{
    if (!isThreaded())
        return StatusOk;
    if (m_filling.rows > 0) {
        const Status status = handOver();
        if (status != StatusOk)
            return status;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cvSpace.wait(lock, [this] { return m_nQueued == 0 && !m_fCoding; });
    return m_eStatus;
}

} // namespace ZephImgLib
