// Which windows moved between two display passes: all windows common to both
// orders but the longest run that kept its relative order, so that only the
// moved ones are recomposed where they lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "windowserver/windowserver.h"

namespace {

using Ids = std::vector<int64_t>;

// The length of the longest run of `after`'s common windows whose positions
// in `before` increase, the plain quadratic way.
size_t longestKept(const Ids &before, const Ids &after) {
  std::map<int64_t, size_t> at;
  for (size_t i = 0; i < before.size(); ++i) at[before[i]] = i;
  Ids common;
  for (auto id : after)
    if (at.count(id)) common.push_back(id);
  std::vector<size_t> length(common.size(), 1);
  size_t best = 0;
  for (size_t i = 0; i < common.size(); ++i) {
    for (size_t j = 0; j < i; ++j)
      if (at[common[j]] < at[common[i]]) length[i] = std::max(length[i], length[j] + 1);
    best = std::max(best, length[i]);
  }
  return best;
}

// The moved windows are common to both orders, and those left keep their
// order and are as many as they can be.
void expectSound(const Ids &before, const Ids &after, const Ids &moved) {
  std::set<int64_t> in(before.begin(), before.end()), out(moved.begin(), moved.end());
  ASSERT_EQ(out.size(), moved.size()) << "a window counted twice";
  size_t common = 0, last = 0;
  bool first = true;
  for (auto id : after) {
    if (!in.count(id)) {
      EXPECT_FALSE(out.count(id)) << "window " << id << " is new, not moved";
      continue;
    }
    ++common;
    if (out.count(id)) continue;
    size_t position = static_cast<size_t>(std::find(before.begin(), before.end(), id) - before.begin());
    EXPECT_TRUE(first || position > last) << "window " << id << " kept, but out of order";
    first = false;
    last = position;
  }
  EXPECT_EQ(common - moved.size(), longestKept(before, after));
}

TEST(MovedWindows, OnlyThoseThatChangedTheirOrder) {
  struct Case {
    const char *name;
    Ids before, after;
    std::optional<Ids> moved; // when only one answer is right
  } cases[] = {
      {"unchanged", {1, 2, 3, 4}, {1, 2, 3, 4}, Ids{}},
      {"the first pass", {}, {1, 2, 3}, Ids{}},
      {"one brought to the front", {1, 2, 3, 4}, {1, 3, 4, 2}, Ids{2}},
      {"one sent to the back", {1, 2, 3, 4}, {4, 1, 2, 3}, Ids{4}},
      {"windows came and went", {1, 2, 3, 4}, {5, 1, 2, 4, 6}, Ids{}},
      {"one moved while others came and went", {1, 2, 3, 4}, {5, 4, 1, 3, 6}, Ids{4}},
      {"two swapped", {1, 2, 3}, {2, 1, 3}, std::nullopt},
      {"reversed", {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, std::nullopt},
      {"two runs exchanged", {1, 2, 3, 4, 5, 6, 7}, {5, 6, 7, 1, 2, 3, 4}, Ids{5, 6, 7}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto moved = headless::movedWindows(c.before, c.after);
    expectSound(c.before, c.after, moved);
    if (c.moved) {
      EXPECT_EQ(moved, *c.moved);
    }
  }
}

TEST(MovedWindows, ShuffledOrdersKeepTheLongestRun) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    Ids before(300);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<int64_t>(i);
    Ids after = before;
    // A few windows taken to other places, some gone, some new.
    for (int k = 0; k < round % 20 + 1; ++k) {
      size_t from = random() % after.size(), to = random() % after.size();
      auto id = after[from];
      after.erase(after.begin() + static_cast<std::ptrdiff_t>(from));
      after.insert(after.begin() + static_cast<std::ptrdiff_t>(to), id);
    }
    after.erase(after.begin() + static_cast<std::ptrdiff_t>(random() % after.size()));
    after.push_back(1000 + round);
    expectSound(before, after, headless::movedWindows(before, after));
  }
}

} // namespace
