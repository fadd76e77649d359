// Producer thread of the image rows.
#include "composer/source/RowProducer.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace TervanePDLComposer::PageDataController {

using namespace ZephImgLib;

namespace {

// Blocks in the queue besides the one being filled and the one being read.
constexpr size_t kQueuedBlocks = 2;

} // namespace

RowProducer::RowProducer(ImageReader& reader, uint64_t rowStride, uint64_t budget)
    : m_rReader(reader), m_nRowStride(std::max<uint64_t>(rowStride, 1))
{
    // Every block in flight, the producer's and the consumer's included, shares the budget.
    const uint64_t perBlock = budget / (kQueuedBlocks + 2);
    m_nBlockRows = uint32_t(std::clamp<uint64_t>(perBlock / m_nRowStride, 1, 4096));
    m_nMaxQueued = kQueuedBlocks;
    try {
        m_thread = std::thread(&RowProducer::run, this);
    } catch (const std::system_error&) {
        // No thread: the caller reads the reader on its own thread.
    }
}

RowProducer::~RowProducer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fStop = true;
    }
    m_cvSpace.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void RowProducer::run()
{
    for (;;) {
        Block block;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cvSpace.wait(lock,
                           [this] { return m_fStop || m_fTargetPending || m_queue.size() < m_nMaxQueued; });
            if (m_fStop)
                break;
            if (m_fTargetPending) {
                // A started read: the queued rows, then the rest straight from the reader.
                fillTargetFromQueue();
                if (m_nTargetGot < m_nTargetRows) {
                    uint8_t* at = m_pTarget + size_t(m_nTargetGot) * m_nRowStride;
                    const uint32_t want = m_nTargetRows - m_nTargetGot;
                    lock.unlock();
                    uint32_t done = 0;
                    const Status status = m_rReader.readScanlines(at, want, done);
                    lock.lock();
                    m_nTargetGot += done;
                    if (status != StatusOk || done < want) {
                        m_eStatus = status;
                        m_fEnded = true;
                    }
                }
                completeTarget();
                if (m_fEnded)
                    return;
                continue;
            }
            if (!m_free.empty()) {
                block = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        block.bytes.resize(size_t(m_nBlockRows * m_nRowStride));
        uint32_t done = 0;
        const Status status = m_rReader.readScanlines(block.bytes.data(), m_nBlockRows, done);
        block.rows = done;
        const bool last = status != StatusOk || done < m_nBlockRows;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (done > 0)
                m_queue.push_back(std::move(block));
            if (last) {
                m_eStatus = status;
                m_fEnded = true;
            }
        }
        m_cvRows.notify_one();
        if (last)
            break;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fEnded = true;
    // A read started as the last block came has the queued rows and no more.
    if (m_fTargetPending) {
        fillTargetFromQueue();
        completeTarget();
    }
    m_cvRows.notify_all();
}

void RowProducer::fillTargetFromQueue()
{
    while (m_nTargetGot < m_nTargetRows && !m_queue.empty()) {
        Block& front = m_queue.front();
        const uint32_t take = std::min(m_nTargetRows - m_nTargetGot, front.rows - m_nFrontPos);
        std::memcpy(m_pTarget + size_t(m_nTargetGot) * m_nRowStride,
                    front.bytes.data() + size_t(m_nFrontPos) * m_nRowStride, size_t(take * m_nRowStride));
        m_nTargetGot += take;
        m_nFrontPos += take;
        if (m_nFrontPos == front.rows) {
            m_free.push_back(std::move(front));
            m_queue.pop_front();
            m_nFrontPos = 0;
        }
    }
}

void RowProducer::completeTarget()
{
    m_fTargetPending = false;
    m_fTargetDone = true;
    m_cvRows.notify_all();
}

void RowProducer::startRead(uint8_t* buffer, uint32_t rows)
{
    // The rows of the block being read come first.
    uint32_t got = 0;
    if (!m_fFailed) {
        got = std::min(rows, m_current.rows - m_nCurrentPos);
        if (got > 0)
            std::memcpy(buffer, m_current.bytes.data() + size_t(m_nCurrentPos) * m_nRowStride,
                        size_t(got * m_nRowStride));
        m_nCurrentPos += got;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nCurrentPos == m_current.rows && !m_current.bytes.empty()) {
            m_free.push_back(std::move(m_current));
            m_current = Block();
            m_nCurrentPos = 0;
        }
        m_pTarget = buffer;
        m_nTargetRows = rows;
        m_nTargetGot = got;
        m_fTargetDone = false;
        if (m_fFailed || m_fEnded || got == rows) {
            // Nothing more comes from the thread: the queue holds every row there will be.
            fillTargetFromQueue();
            m_fTargetDone = true;
        } else {
            m_fTargetPending = true;
        }
    }
    m_cvSpace.notify_one();
}

Status RowProducer::finishRead(uint32_t& got)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cvRows.wait(lock, [this] { return m_fTargetDone; });
    m_fTargetDone = false;
    m_pTarget = nullptr;
    got = m_nTargetGot;
    if (m_fFailed) {
        got = 0;
        return StatusLibraryMisuse;
    }
    if (got < m_nTargetRows && m_queue.empty() && m_fEnded && m_eStatus != StatusOk) {
        // Everything before the failure has been delivered.
        m_fFailed = true;
        return m_eStatus;
    }
    return StatusOk;
}

Status RowProducer::read(uint8_t* buffer, uint32_t rows, uint32_t& got)
{
    got = 0;
    if (m_fFailed)
        return StatusLibraryMisuse;
    while (got < rows) {
        if (m_nCurrentPos == m_current.rows) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_current.bytes.empty())
                m_free.push_back(std::move(m_current));
            m_current = Block();
            m_nCurrentPos = 0;
            m_cvRows.wait(lock, [this] { return !m_queue.empty() || m_fEnded; });
            if (m_queue.empty()) {
                // Everything before the end or the failure has been delivered.
                if (m_eStatus != StatusOk) {
                    m_fFailed = true;
                    return m_eStatus;
                }
                return StatusOk;
            }
            m_current = std::move(m_queue.front());
            m_queue.pop_front();
            m_nCurrentPos = m_nFrontPos;
            m_nFrontPos = 0;
            lock.unlock();
            m_cvSpace.notify_one();
        }
        const uint32_t take = std::min(rows - got, m_current.rows - m_nCurrentPos);
        std::memcpy(buffer + got * m_nRowStride, m_current.bytes.data() + m_nCurrentPos * m_nRowStride,
                    size_t(take * m_nRowStride));
        got += take;
        m_nCurrentPos += take;
    }
    return StatusOk;
}

} // namespace TervanePDLComposer::PageDataController
