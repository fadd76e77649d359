// Worker threads of the band work, and the in-order hand-over.
#include "composer/base/BandWorkers.h"

#include "model/job/ImageMemoryBudget.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace TervanePDLComposer::PDLComposer {

namespace {

std::atomic<unsigned int> g_countForTesting{0};

bool RunWork(const BandWorkers::Work& work, unsigned int worker)
{
    try {
        return work(worker);
    } catch (...) {
        return false;
    }
}

} // namespace

unsigned int BandWorkers::DefaultCount()
{
    const unsigned int set = g_countForTesting.load();
    if (set != 0)
        return std::min(set, kMaxThreads);
    const unsigned int cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMaxThreads);
}

std::size_t BandWorkers::ImageMemoryShare()
{
    return GetAvailableImageMemory() / 4;
}

void BandWorkers::SetCountForTesting(unsigned int count)
{
    g_countForTesting.store(count);
}

BandWorkers::BandWorkers(unsigned int count, std::size_t byteLimit)
    : m_nCount(std::clamp(count, 1u, kMaxThreads)), m_nDepth(m_nCount > 1 ? 2 * std::size_t{m_nCount} : 1),
      m_nByteLimit(byteLimit)
{
    if (m_nCount == 1)
        return;
    try {
        for (unsigned int i = 0; i < m_nCount; ++i)
            m_threads.emplace_back(&BandWorkers::run, this, i);
    } catch (...) {
        // Fewer threads than asked still do every band (none: on the calling thread); each
        // takes its work from the one queue.
    }
}

BandWorkers::~BandWorkers()
{
    discard();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fStopping = true;
    }
    m_workReady.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void BandWorkers::run(unsigned int worker)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_workReady.wait(lock, [this] { return m_fStopping || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        const Part part = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        const bool worked = RunWork(part.band->parts[part.index], worker);
        lock.lock();
        part.band->worked = part.band->worked && worked;
        if (--part.band->remaining == 0) {
            part.band->done = true;
            m_bandDone.notify_all();
        }
    }
}

bool BandWorkers::push(Work work, Deliver deliver, std::size_t bytes)
{
    if (m_fFailed)
        return false;
    std::vector<Work> parts;
    try {
        parts.push_back(std::move(work));
    } catch (const std::bad_alloc&) {
        // The work is left as it was: it runs here, after the bands in flight.
        if (!drain())
            return false;
        m_fFailed = !deliver(RunWork(work, 0));
        return !m_fFailed;
    }
    return push(std::move(parts), std::move(deliver), bytes);
}

bool BandWorkers::push(std::vector<Work> parts, Deliver deliver, std::size_t bytes)
{
    if (m_fFailed)
        return false;
    if (m_threads.empty())
        return runHere(parts, deliver);
    while (!m_inFlight.empty() &&
           (m_inFlight.size() >= m_nDepth || (m_nByteLimit != 0 && m_nBytesInFlight + bytes > m_nByteLimit))) {
        if (!handOverOldest())
            return false;
    }
    std::shared_ptr<Band> band;
    try {
        band = std::make_shared<Band>();
    } catch (const std::bad_alloc&) {
        return runHere(parts, deliver);
    }
    band->parts = std::move(parts);
    band->deliver = std::move(deliver);
    band->bytes = bytes;
    band->remaining = band->parts.size();
    band->done = band->parts.empty();
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inFlight.push_back(band);
        std::size_t queued = 0;
        try {
            for (; queued < band->parts.size(); ++queued)
                m_queue.push_back(Part{band, queued});
        } catch (...) {
            m_queue.erase(m_queue.end() - std::ptrdiff_t(queued), m_queue.end());
            m_inFlight.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return runHere(band->parts, band->deliver);
    }
    m_nBytesInFlight += bytes;
    if (band->parts.size() > 1)
        m_workReady.notify_all();
    else
        m_workReady.notify_one();
    return true;
}

bool BandWorkers::runHere(const std::vector<Work>& parts, const Deliver& deliver)
{
    // No room to queue the band: it is done on this thread, after those in flight.
    if (!drain())
        return false;
    bool worked = true;
    for (const Work& part : parts)
        worked = RunWork(part, 0) && worked;
    m_fFailed = !deliver(worked);
    return !m_fFailed;
}

bool BandWorkers::handOverOldest()
{
    std::shared_ptr<Band> band;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        band = m_inFlight.front();
        m_bandDone.wait(lock, [&band] { return band->done; });
        m_inFlight.pop_front();
    }
    m_nBytesInFlight -= band->bytes;
    if (!band->deliver(band->worked)) {
        m_fFailed = true;
        discard();
        return false;
    }
    return true;
}

bool BandWorkers::drain()
{
    while (!m_fFailed && !m_inFlight.empty()) {
        if (!handOverOldest())
            return false;
    }
    return !m_fFailed;
}

bool BandWorkers::handOverDone()
{
    while (!m_fFailed && !m_inFlight.empty()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_inFlight.front()->done)
                break;
        }
        if (!handOverOldest())
            return false;
    }
    return !m_fFailed;
}

void BandWorkers::discard()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Parts no worker has taken are dropped; those being worked on are waited for, since
    // their work uses buffers of the job.
    for (const Part& part : m_queue) {
        if (--part.band->remaining == 0)
            part.band->done = true;
    }
    m_queue.clear();
    m_bandDone.wait(lock, [this] {
        return std::all_of(m_inFlight.begin(), m_inFlight.end(), [](const auto& b) { return b->done; });
    });
    m_inFlight.clear();
    m_nBytesInFlight = 0;
}

} // namespace TervanePDLComposer::PDLComposer
