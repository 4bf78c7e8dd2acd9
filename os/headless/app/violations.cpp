/*
 * Records calls that break a platform rule, in one shared tally for threads and one for text. A
 * MainThreadOnly guard or checkedUTF8 finds the breach, callName turns the source location into a
 * name, and record() prints and counts it.
 */
#include "app/violations.h"

#include <cstdio>

#include "os/dispatch.h"

namespace headless {

Violations &Violations::mainThread() {
  static auto *v = new Violations; // never destroyed: any thread may report at exit
  return *v;
}

Violations &Violations::text() {
  static auto *v = new Violations;
  return *v;
}

void Violations::record(const std::string &name, std::string_view what) {
  std::fprintf(stderr, "vtos: %.*s: %s\n", static_cast<int>(what.size()), what.data(), name.c_str());
  std::lock_guard lock(mutex_);
  ++count_;
  last_.push_back(name);
  // Only the names are trimmed; count_ goes on counting all of them.
  if (last_.size() > kept) last_.pop_front();
}

Violations::Seen Violations::seen() const {
  std::lock_guard lock(mutex_);
  return {count_, {last_.begin(), last_.end()}};
}

std::string callName(const std::source_location &where) {
  // "void os::Window::setLevel(int64_t)": the qualified name before the
  // parameters, without the result type.
  std::string_view full = where.function_name();
  auto open = full.find('(');
  // Without a parenthesis `open` is npos and the whole text is kept.
  auto name = full.substr(0, open);
  auto space = name.rfind(' ');
  if (space != std::string_view::npos) name = name.substr(space + 1);
  return std::string(name);
}

namespace {
thread_local int mainOnlyDepth = 0;
} // namespace

bool onMainThread() {
  thread_local const bool isMain = os::dispatch::isMainThread();
  return isMain;
}

MainThreadOnly::MainThreadOnly(std::source_location where) {
  if (onMainThread()) return;
  counted_ = true;
  // An outer guarded call takes the depth from 0 to 1 and is recorded; one it makes takes it from
  // 1 to 2 and is not. The destructors bring it back to 0, so the next outer call counts again.
  if (mainOnlyDepth++ == 0) Violations::mainThread().record(callName(where), "main thread only, called on another thread");
}

MainThreadOnly::~MainThreadOnly() {
  if (counted_) --mainOnlyDepth;
}

} // namespace headless
