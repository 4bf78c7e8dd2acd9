// The last entries of a list kept for watching, with how many there were in
// all, so that a long session keeps flat memory. Not locked: its owner locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace headless {

template <class T> class Recent {
public:
  static constexpr size_t kept = 1000;

  struct View {
    std::vector<T> entries; // oldest first
    int64_t total = 0;      // every entry ever added
  };

  void add(T entry) {
    entries_.push_back(std::move(entry));
    if (entries_.size() > kept) entries_.pop_front();
    ++total_;
  }
  View view() const { return {{entries_.begin(), entries_.end()}, total_}; }

private:
  std::deque<T> entries_;
  int64_t total_ = 0;
};

} // namespace headless
