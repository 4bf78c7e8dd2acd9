// The last entries of a list kept for watching, with how many there were in
// all, so that a long session keeps flat memory. Not locked: its owner locks.
#pragma once

#include <algorithm>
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
  // The entries added after the first `seen`, at most the newest `most`, so
  // that a watcher takes only what is new.
  View after(int64_t seen, size_t most) const {
    auto fresh = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(total_ - seen, entries_.size())));
    fresh = std::min(fresh, most);
    return {{entries_.end() - static_cast<std::ptrdiff_t>(fresh), entries_.end()}, total_};
  }

private:
  std::deque<T> entries_;
  int64_t total_ = 0;
};

} // namespace headless
