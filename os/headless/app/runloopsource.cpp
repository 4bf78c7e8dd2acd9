/*
 * Keeps a source's callback in its Impl and runs it on whichever thread calls perform().
 */
#include "os/runloop.h"

namespace os {

struct RunLoopSource::Impl {
  std::function<void()> perform;
};

RunLoopSource::RunLoopSource(std::function<void()> perform) : impl_(new Impl{std::move(perform)}) {}
RunLoopSource::~RunLoopSource() = default;
void RunLoopSource::perform() { impl_->perform(); }

} // namespace os
