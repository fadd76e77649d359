// Helper threads kept for work that is shared out again and again: each round's parts go one to
// each helper and one to the caller, without a thread started or a lock taken per round.
#pragma once

#include "imglib/Noncopyable.h"

#include <functional>
#include <memory>

namespace ZephImgLib {

class ThreadTeam : private Noncopyable {
public:
    // At most `helpers` threads, each started the first time a round needs it.
    explicit ThreadTeam(unsigned helpers);
    // Stops and joins the helpers; no round may be running.
    ~ThreadTeam();

    // Runs part(0) .. part(count - 1) and returns once all have returned: part 0 and whatever no
    // helper could take on this thread, each other part on a helper of its own. One round at a
    // time, from one thread at a time.
    void run(unsigned count, const std::function<void(unsigned)>& part);

    // Helpers started so far.
    unsigned helpers() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace ZephImgLib
