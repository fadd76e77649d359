// Row coding of a TIFF page beside the caller.
#include "imglib/tiff/TIFFRowCoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace ZephImgLib {

namespace {

// Blocks waiting besides the one being filled and the one being coded.
constexpr size_t kQueuedBlocks = 3;
constexpr uint64_t kBlocks = kQueuedBlocks + 2;
// Fewer rows a block would spend more on hand-overs than the thread saves.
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
        m_cvWork.wait(lock, [this] { return m_fStop || !m_queue.empty(); });
        if (m_fStop)
            return;
        Block block = std::move(m_queue.front());
        m_queue.pop_front();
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

Status TIFFRowCoder::write(const uint8_t* row, uint32_t index)
{
    if (!isThreaded())
        return TIFFWriteScanline(m_pTIFF, const_cast<uint8_t*>(row), index, 0) < 0 ? StatusIOError : StatusOk;
    if (m_filling.rows == 0)
        m_filling.first = index;
    std::memcpy(m_filling.bytes.data() + size_t(m_filling.rows) * m_nRowBytes, row, m_nRowBytes);
    return ++m_filling.rows == m_nBlockRows ? handOver() : StatusOk;
}

Status TIFFRowCoder::handOver()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cvSpace.wait(lock, [this] { return m_queue.size() < kQueuedBlocks || m_eStatus != StatusOk; });
        if (m_eStatus != StatusOk)
            return m_eStatus;
        m_queue.push_back(std::move(m_filling));
        // A block is free: at most kBlocks exist and the queue holds fewer than all but two.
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
    m_cvSpace.wait(lock, [this] { return m_queue.empty() && !m_fCoding; });
    return m_eStatus;
}

} // namespace ZephImgLib
