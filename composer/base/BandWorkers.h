// A few threads for the band work of one job. The job's thread hands each band's work to the
// pool and takes the bands back in their order, so that everything the host sees (bytes,
// statuses, logs of the hand-over) comes from that thread in the order of one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace TervanePDLComposer::PDLComposer {

class BandWorkers {
public:
    static constexpr unsigned int kMaxThreads = 8;

    // The machine's cores, at most kMaxThreads, at least 1; the count set for tests when one is.
    static unsigned int DefaultCount();
    // The bytes that bands in flight may hold: a quarter of the job's image memory (the decoder
    // has half, the image reader and its read-ahead an eighth each).
    static std::size_t ImageMemoryShare();
    // Tests: the count every new pool gets (0: the machine's).
    static void SetCountForTesting(unsigned int count);

    // A count of 1 starts no thread: the work then runs on the calling thread. byteLimit bounds
    // the bytes that the bands in flight say they hold (0: no bound); one band always goes.
    explicit BandWorkers(unsigned int count, std::size_t byteLimit = 0);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    unsigned int count() const { return m_nCount; }

    // The work of one band, run on worker 0..count()-1 (its index picks the worker's own
    // tables); true when it succeeded.
    using Work = std::function<bool(unsigned int worker)>;
    // The hand-over of one band on the job's thread, told whether its work succeeded; false
    // stops the job.
    using Deliver = std::function<bool(bool worked)>;

    // Queues a band holding bytes until its hand-over. While more than a few bands, or more
    // than byteLimit bytes, are in flight, hands the oldest over first. False once a hand-over
    // failed: nothing is queued nor handed over after it.
    bool push(Work work, Deliver deliver, std::size_t bytes = 0);
    // The same for a band whose work is cut in parts that workers may take at once; the band
    // is handed over once every part is done, as having worked when every part worked.
    bool push(std::vector<Work> parts, Deliver deliver, std::size_t bytes = 0);
    // Waits for every band in flight and hands them over in order; false when one failed, or
    // one had failed before.
    bool drain();
    // Hands over, in order, the oldest bands whose work is done, without waiting for any; false
    // as drain.
    bool handOverDone();
    // Waits for every band in flight and drops them, unhanded (a job that stopped).
    void discard();
    bool failed() const { return m_fFailed; }
    // Bands at most in flight: their buffers are what the pool holds beyond one band.
    std::size_t depth() const { return m_nDepth; }
    std::size_t byteLimit() const { return m_nByteLimit; }

private:
    struct Band {
        std::vector<Work> parts;
        Deliver deliver;
        std::size_t bytes = 0;
        std::size_t remaining = 0;  // parts not done
        bool done = false;
        bool worked = true;
    };
    // A part of a band not yet taken by a worker.
    struct Part {
        std::shared_ptr<Band> band;
        std::size_t index = 0;
    };

    void run(unsigned int worker);
    // The band on the calling thread, once the bands in flight are handed over.
    bool runHere(const std::vector<Work>& parts, const Deliver& deliver);
    bool handOverOldest();

    const unsigned int m_nCount;
    const std::size_t m_nDepth;
    const std::size_t m_nByteLimit;
    std::size_t m_nBytesInFlight = 0;
    bool m_fFailed = false;
    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_bandDone;
    std::deque<Part> m_queue;                      // not yet taken by a worker
    std::deque<std::shared_ptr<Band>> m_inFlight;  // in band order, until handed over
    bool m_fStopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace TervanePDLComposer::PDLComposer
