// Decoding thread of a reader's source rows.
#include "imglib/reader/RowFeed.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace ZephImgLib {

bool RowFeed::IsWorthAThread() { return std::thread::hardware_concurrency() > 1; }

RowFeed::RowFeed(ImageDecoder& decoder, uint32_t x, uint32_t width, uint32_t rows, uint32_t ahead,
                 uint32_t ringRows)
    : m_decoder(decoder), m_nX(x), m_nWidth(width),
      m_nStride(size_t(decoder.getDestImageInfo().format.rowStride(width))), m_nRows(rows),
      m_nRingRows(std::max(ringRows, 1u)), m_nReadRows(std::max(m_nRingRows / 2, 1u)),
      m_nAhead(std::min(ahead, rows))
{
    // The ring is made here: the thread allocates nothing.
    m_ring.resize(std::max<size_t>(size_t(m_nRingRows) * m_nStride, 1));
    m_fDone = false;
    try {
        m_thread = std::thread(&RowFeed::run, this);
    } catch (const std::system_error&) {
        m_fDone = true;  // no thread: read() calls the decoder itself
    }
}

RowFeed::~RowFeed() { stop(); }

void RowFeed::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fStop = true;
    }
    m_cvSpace.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

uint32_t RowFeed::limit() const { return std::min(m_nRows, std::max(m_nAhead, m_nAsked)); }

bool RowFeed::canRead() const { return m_nRead < limit() && m_nRead - m_nTaken < m_nRingRows; }

void RowFeed::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_fWaitingForSpace = true;
        m_cvSpace.wait(lock, [this] { return m_fStop || m_nRead >= m_nRows || canRead(); });
        m_fWaitingForSpace = false;
        if (m_fStop || m_nRead >= m_nRows)
            break;
        const uint32_t slot = m_nRead % m_nRingRows;
        const uint32_t want =
            std::min({m_nRingRows - (m_nRead - m_nTaken), m_nRingRows - slot, limit() - m_nRead, m_nReadRows});
        lock.unlock();
        uint32_t got = 0;
        Status status = StatusOk;
        std::exception_ptr error;
        try {
            status = m_decoder.readScanlines(m_ring.data() + size_t(slot) * m_nStride, want, m_nX, m_nWidth, got);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        m_nRead += std::min(got, want);
        // A failure, or rows that end early, is the last thing the thread reads.
        const bool last = status != StatusOk || error || got < want;
        if (last) {
            m_fEnded = true;
            m_eStatus = status;
            m_error = error;
        }
        if (last || m_fWaitingForRows)
            m_cvRows.notify_one();
        if (last)
            break;
    }
    m_fDone = true;
    m_cvRows.notify_all();
}

void RowFeed::copyOut(uint8_t* target, uint32_t first, uint32_t count) const
{
    const uint32_t slot = first % m_nRingRows;
    const uint32_t before = std::min(count, m_nRingRows - slot);
    std::memcpy(target, m_ring.data() + size_t(slot) * m_nStride, size_t(before) * m_nStride);
    if (count > before)
        std::memcpy(target + size_t(before) * m_nStride, m_ring.data(), size_t(count - before) * m_nStride);
}

Status RowFeed::read(uint8_t* target, uint32_t k, uint32_t& rows)
{
    rows = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_nAsked = uint32_t(std::min<uint64_t>(m_nRows, uint64_t(m_nAsked) + k));
    while (rows < k) {
        if (m_fWaitingForSpace && canRead())
            m_cvSpace.notify_one();
        // Rows are taken as soon as they are in, so the ring seldom fills.
        m_fWaitingForRows = true;
        m_cvRows.wait(lock, [this] { return m_nRead > m_nTaken || m_fDone; });
        m_fWaitingForRows = false;
        const uint32_t ready = m_nRead - m_nTaken;
        if (ready == 0) {
            // The thread has ended and every row it read is given: its failure now, once;
            // after that the decoder answers for itself.
            if (!m_fEnded)
                break;
            m_fEnded = false;
            if (m_error) {
                std::exception_ptr error = m_error;
                m_error = nullptr;
                lock.unlock();
                std::rethrow_exception(error);
            }
            if (m_eStatus != StatusOk)
                return m_eStatus;
            break;
        }
        const uint32_t take = std::min(k - rows, ready);
        const uint32_t first = m_nTaken;
        lock.unlock();
        copyOut(target + size_t(rows) * m_nStride, first, take);
        lock.lock();
        // The slots are free again as soon as their rows are out.
        m_nTaken += take;
        rows += take;
        if (m_fWaitingForSpace && canRead())
            m_cvSpace.notify_one();
    }
    lock.unlock();
    if (rows == k)
        return StatusOk;
    uint32_t more = 0;
    const Status status = m_decoder.readScanlines(target + size_t(rows) * m_nStride, k - rows, m_nX, m_nWidth, more);
    rows += more;
    return status;
}

} // namespace ZephImgLib
