// Each helper waits on a ticket of its own for the part it is given; the caller takes the first
// part and waits until the helpers' parts are done.
#include "imglib/ThreadTeam.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace ZephImgLib {

namespace {

// The ticket is as wide as the futex word: a wider atomic waits on a word shared by other
// addresses, and every notify on it wakes all their waiters.
struct Helper {
    std::atomic<uint32_t> ticket{0};  // the round last given to this helper, all bits set to stop
    unsigned part = 0;
    std::thread thread;
};

constexpr uint32_t kStopTicket = ~uint32_t(0);

} // namespace

struct ThreadTeam::Impl {
    unsigned most = 0;
    std::vector<std::unique_ptr<Helper>> helpers;
    uint32_t rounds = 0;
    // The round being run, written before the helpers' tickets.
    const std::function<void(unsigned)>* part = nullptr;
    unsigned handed = 0;
    std::atomic<unsigned> done{0};  // helpers' parts finished

    void helperLoop(Helper& h)
    {
        uint32_t seen = 0;
        for (;;) {
            h.ticket.wait(seen, std::memory_order_acquire);
            const uint32_t t = h.ticket.load(std::memory_order_acquire);
            if (t == kStopTicket)
                return;
            if (t == seen)
                continue;
            seen = t;
            // The round may be over, and the next one set up, once this part is counted.
            const unsigned last = handed;
            (*part)(h.part);
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == last)
                done.notify_one();
        }
    }
};

ThreadTeam::ThreadTeam(unsigned helpers) : m_impl(new Impl)
{
    m_impl->most = helpers;
}

ThreadTeam::~ThreadTeam()
{
    for (auto& h : m_impl->helpers) {
        h->ticket.store(kStopTicket, std::memory_order_release);
        h->ticket.notify_one();
    }
    for (auto& h : m_impl->helpers)
        h->thread.join();
}

unsigned ThreadTeam::helpers() const { return unsigned(m_impl->helpers.size()); }

void ThreadTeam::run(unsigned count, const std::function<void(unsigned)>& part)
{
    if (count == 0)
        return;
    Impl& d = *m_impl;
    while (d.helpers.size() + 1 < count && d.helpers.size() < d.most) {
        std::unique_ptr<Helper> h(new Helper);
        Helper* helper = h.get();
        try {
            h->thread = std::thread([&d, helper] { d.helperLoop(*helper); });
        } catch (const std::system_error&) {
            break;
        }
        d.helpers.push_back(std::move(h));
    }
    const unsigned handed = std::min<unsigned>(count - 1, unsigned(d.helpers.size()));
    d.part = &part;
    d.handed = handed;
    d.done.store(0, std::memory_order_relaxed);
    // Round numbers wrap, never to the stop ticket or to 0, which a new helper has seen.
    if (++d.rounds == kStopTicket)
        d.rounds = 1;
    for (unsigned i = 0; i < handed; ++i) {
        Helper& h = *d.helpers[i];
        h.part = i + 1;
        h.ticket.store(d.rounds, std::memory_order_release);
        h.ticket.notify_one();
    }
    part(0);
    // The parts no helper could take.
    for (unsigned p = handed + 1; p < count; ++p)
        part(p);
    for (unsigned v = d.done.load(std::memory_order_acquire); v < handed; v = d.done.load(std::memory_order_acquire))
        d.done.wait(v, std::memory_order_acquire);
}

} // namespace ZephImgLib
