// The main queue: its work goes to the main loop, which runs it on the main
// thread while the application's event loop runs.
#include "os/dispatch.h"

#include "app/mainloop.h"

namespace os::dispatch {

namespace {

class MainQueue final : public Queue {
public:
  void async(std::function<void()> work) override { headless::MainLoop::shared().postWork(std::move(work)); }
  const std::string &label() const override { return label_; }

private:
  std::string label_ = "com.apple.main-thread";
};

} // namespace

std::shared_ptr<Queue> Queue::main() {
  static auto *queue = new std::shared_ptr<Queue>(std::make_shared<MainQueue>());
  return *queue;
}

} // namespace os::dispatch
