// Process-wide instances: one per process, also when first asked for at once.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "capture/DisplayCache.h"

namespace {

TEST(Once, ThreadsThatAskFirstAtOnceGetOneInstance) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<vt::DisplayCache *> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &vt::DisplayCache::shared();
    });
  for (auto &t : threads) t.join();
  for (auto *p : seen) EXPECT_EQ(p, seen[0]);
}

} // namespace
