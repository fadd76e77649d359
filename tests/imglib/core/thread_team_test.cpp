#include "imglib/ThreadTeam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace ZephImgLib;

// Every part of every round runs once, before run returns: part 0 on the caller, each other part
// on a helper of its own while there are helpers, the rest on the caller. Rounds of every size
// follow each other with nothing left over from the last.
TEST(ThreadTeam, EveryPartRunsOnceAndTheRoundWaitsForIt)
{
    ThreadTeam team(3);
    const std::thread::id caller = std::this_thread::get_id();
    for (unsigned round = 0; round < 400; ++round) {
        const unsigned count = round % 9;
        std::vector<std::atomic<int>> runs(count);
        std::vector<std::thread::id> where(count);
        std::mutex lock;
        team.run(count, [&](unsigned p) {
            runs[p].fetch_add(1);
            std::lock_guard<std::mutex> hold(lock);
            where[p] = std::this_thread::get_id();
        });
        std::set<std::thread::id> helpers;
        for (unsigned p = 0; p < count; ++p) {
            ASSERT_EQ(runs[p].load(), 1) << "round " << round << " part " << p;
            if (p == 0 || p > 3)
                EXPECT_EQ(where[p], caller) << "part " << p;
            else
                helpers.insert(where[p]);
        }
        EXPECT_EQ(helpers.size(), std::min(count > 0 ? count - 1 : 0u, 3u));
        EXPECT_EQ(helpers.count(caller), 0u);
    }
    EXPECT_EQ(team.helpers(), 3u);
}

// A team without helpers runs every part on the caller; one destroyed unused starts nothing.
TEST(ThreadTeam, NoHelpersRunsEverythingHere)
{
    ThreadTeam none(0);
    unsigned sum = 0;
    none.run(5, [&](unsigned p) { sum += p + 1; });
    EXPECT_EQ(sum, 15u);
    EXPECT_EQ(none.helpers(), 0u);
    ThreadTeam unused(4);
    EXPECT_EQ(unused.helpers(), 0u);
}
