// The prompts the session showed for permissions ("accessibility",
// "screenRecording"), in order, for tests. The last 1,000 are kept.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace headless {

class Prompts {
public:
  static Prompts &shared();

  void record(const std::string &which);
  nlohmann::json shown() const; // oldest first
  int64_t total() const;

private:
  mutable std::mutex mutex_;
  std::deque<std::string> shown_;
  int64_t total_ = 0;
};

// Events the process posted while it lacked post-event access: dropped
// before they entered the desktop.
void countDroppedPost();
int64_t droppedPosts();

} // namespace headless
