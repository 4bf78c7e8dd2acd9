// Displays, windows, shareable content, content filters and sample buffers:
// what the capture framework hands out, each holding what it was made from.
#include "capture/handles.h"

namespace os::capture {

// A display's values as they were when it was made. Nothing here changes them afterwards, so a
// handle kept across a configuration change goes on reporting the old screen.
struct Display::Impl {
  displays::DisplayID id;
  gfx::Rect frame;
  int64_t width, height;
  // As a nested type, Impl may use Display's non-public constructor, which lets makeDisplay build
  // one from outside the class. The other types here follow the same pattern.
  static std::shared_ptr<Display> make(Impl impl) {
    return std::shared_ptr<Display>(new Display(std::make_unique<Impl>(std::move(impl))));
  }
};

Display::Display(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Display::~Display() = default;
displays::DisplayID Display::displayID() const { return impl_->id; }
gfx::Rect Display::frame() const { return impl_->frame; }
int64_t Display::width() const { return impl_->width; }
int64_t Display::height() const { return impl_->height; }

// A snapshot too: a window that is moved, retitled or hidden later keeps its old values here until
// content is requested again.
struct Window::Impl {
  int64_t id;
  gfx::Rect frame;
  std::string title;
  bool onScreen;
  static std::shared_ptr<Window> make(Impl impl) {
    return std::shared_ptr<Window>(new Window(std::make_unique<Impl>(std::move(impl))));
  }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;
int64_t Window::windowID() const { return impl_->id; }
gfx::Rect Window::frame() const { return impl_->frame; }
// The reference points into this window, so copy the title if it has to outlast the handle.
const std::string &Window::title() const { return impl_->title; }
bool Window::isOnScreen() const { return impl_->onScreen; }

// Shares ownership of its displays and windows, so a caller may keep one of them after the content
// itself is gone. The vectors returned below are references into this object and do not outlast
// it.
struct ShareableContent::Impl {
  std::vector<std::shared_ptr<Display>> displays;
  std::vector<std::shared_ptr<Window>> windows;
  static std::shared_ptr<ShareableContent> make(Impl impl) {
    return std::shared_ptr<ShareableContent>(new ShareableContent(std::make_unique<Impl>(std::move(impl))));
  }
};

ShareableContent::ShareableContent(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ShareableContent::~ShareableContent() = default;
const std::vector<std::shared_ptr<Display>> &ShareableContent::displays() const { return impl_->displays; }
const std::vector<std::shared_ptr<Window>> &ShareableContent::windows() const { return impl_->windows; }

struct ContentFilter::Impl {
  std::shared_ptr<Display> display;
  std::vector<std::shared_ptr<Window>> excluded;
  // Gives filterDisplay and excludedWindows their way to a filter's private impl_.
  static const Impl &of(const ContentFilter &filter) { return *filter.impl_; }
};

// The filter shares the display and windows it is given, so they stay alive as long as it does,
// even once the content they came from is released.
ContentFilter::ContentFilter(std::shared_ptr<Display> display, std::vector<std::shared_ptr<Window>> excludingWindows)
    : impl_(new Impl{std::move(display), std::move(excludingWindows)}) {}
ContentFilter::~ContentFilter() = default;

// The three values are stored as given and not checked against each other. A buffer can be valid
// and still have no image, so a reader has to test imageBuffer for null as well as isValid.
struct SampleBuffer::Impl {
  std::shared_ptr<PixelBuffer> image;
  bool valid;
  FrameStatus status;
  static std::shared_ptr<SampleBuffer> make(Impl impl) {
    return std::shared_ptr<SampleBuffer>(new SampleBuffer(std::make_unique<Impl>(std::move(impl))));
  }
};

SampleBuffer::SampleBuffer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SampleBuffer::~SampleBuffer() = default;
bool SampleBuffer::isValid() const { return impl_->valid; }
std::shared_ptr<PixelBuffer> SampleBuffer::imageBuffer() const { return impl_->image; }
FrameStatus SampleBuffer::frameStatus() const { return impl_->status; }

} // namespace os::capture

namespace headless {

using namespace os::capture;

std::shared_ptr<Display> makeDisplay(os::displays::DisplayID id, os::gfx::Rect frame, int64_t width, int64_t height) {
  // The braces fill Impl in the order its fields are declared. Width and height have the same
  // type, so swapping them there or here would still compile and give wrong sizes.
  return Display::Impl::make({id, frame, width, height});
}

std::shared_ptr<Window> makeWindow(int64_t windowID, os::gfx::Rect frame, std::string title, bool onScreen) {
  return Window::Impl::make({windowID, frame, std::move(title), onScreen});
}

std::shared_ptr<ShareableContent> makeShareableContent(std::vector<std::shared_ptr<Display>> displays,
                                                       std::vector<std::shared_ptr<Window>> windows) {
  return ShareableContent::Impl::make({std::move(displays), std::move(windows)});
}

std::shared_ptr<SampleBuffer> makeSampleBuffer(std::shared_ptr<PixelBuffer> image, bool valid, FrameStatus status) {
  return SampleBuffer::Impl::make({std::move(image), valid, status});
}

// Returns a reference into the filter, as excludedWindows does. Copy the shared pointer if the
// display is needed after the filter may be gone.
const std::shared_ptr<Display> &filterDisplay(const ContentFilter &filter) {
  return ContentFilter::Impl::of(filter).display;
}

const std::vector<std::shared_ptr<Window>> &excludedWindows(const ContentFilter &filter) {
  return ContentFilter::Impl::of(filter).excluded;
}

} // namespace headless
