/*
 * Answers the process's permission questions from the shared configuration and records the prompts
 * that go with them. A request notes its prompt in Prompts first and then returns what the
 * matching query reads from the configuration, so asking does not change the answer. Dropped posts
 * are counted apart from this, in an atomic that needs no lock.
 */
#include "session/permissions.h"

#include <atomic>

#include "config/configuration.h"
#include "os/access.h"

namespace headless {

namespace {
constexpr size_t kKept = 1000;
}

Prompts &Prompts::shared() {
  static auto *prompts = new Prompts; // never destroyed: other threads may outlive exit
  return *prompts;
}

void Prompts::record(const std::string &which) {
  std::lock_guard lock(mutex_);
  shown_.push_back(which);
  // One entry goes in per call, so dropping one holds the limit: after 1,001 prompts the first is
  // gone, while total_ stands at 1001.
  if (shown_.size() > kKept) shown_.pop_front();
  ++total_;
}

nlohmann::json Prompts::shown() const {
  std::lock_guard lock(mutex_);
  return nlohmann::json(shown_);
}

int64_t Prompts::total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

namespace {
std::atomic<int64_t> dropped{0};
}

void countDroppedPost() { ++dropped; }
int64_t droppedPosts() { return dropped.load(); }

} // namespace headless

namespace os::access {

bool isProcessTrusted() { return headless::Configuration::shared().config().accessibility; }

bool isProcessTrustedWithOptions(const TrustOptions &options) {
  // Recorded even when access is already granted.
  if (options.prompt) headless::Prompts::shared().record("accessibility");
  return isProcessTrusted();
}

bool preflightScreenCaptureAccess() { return headless::Configuration::shared().config().screenRecording; }

CaptureGrant requestScreenCaptureAccess() {
  headless::Prompts::shared().record("screenRecording");
  return preflightScreenCaptureAccess() ? CaptureGrant::Granted : CaptureGrant::Denied;
}

bool preflightPostEventAccess() { return headless::Configuration::shared().config().postEvents; }

bool requestPostEventAccess() {
  headless::Prompts::shared().record("postEvents");
  return preflightPostEventAccess();
}

} // namespace os::access
