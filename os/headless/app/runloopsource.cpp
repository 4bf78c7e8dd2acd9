/*
 * Keeps a source's callback inside its Impl, whose static make and run let the two headless
 * functions build and perform a source from outside the class. MainLoop calls performSource on the
 * main thread, once for each signal it serves.
 */
#include "app/runloopsource.h"

namespace os {

struct RunLoopSource::Impl {
  std::function<void()> perform;
  static std::shared_ptr<RunLoopSource> make(std::function<void()> perform) {
    return std::shared_ptr<RunLoopSource>(new RunLoopSource(std::unique_ptr<Impl>(new Impl{std::move(perform)})));
  }
  static void run(RunLoopSource &source) { source.impl_->perform(); }
};

RunLoopSource::RunLoopSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RunLoopSource::~RunLoopSource() = default;

} // namespace os

namespace headless {

std::shared_ptr<os::RunLoopSource> makeRunLoopSource(std::function<void()> perform) {
  return os::RunLoopSource::Impl::make(std::move(perform));
}

void performSource(os::RunLoopSource &source) { os::RunLoopSource::Impl::run(source); }

} // namespace headless
