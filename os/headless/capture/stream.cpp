// Capture streams. A running stream has a render thread of its own: it wakes
// when a screen or the pointer changed, has the compositor compose its
// display's capture view (without the windows its content filter leaves out)
// straight into a pixel buffer of its own pool, draws the pointer when asked,
// and hands the sample to each output on the output's queue. A recycled
// buffer takes in only what changed since it was last composed. A stream of
// another size than its display's scales the composed view instead.
// Frames are paced from their start (or from when they were due, if they
// started a little late), so that neither the time a frame takes nor the
// render thread's wake-up adds to the interval. A stopped stream composes
// nothing more, and its render thread ends at once, also when it waits for
// its turn to compose. Completion handlers run on the framework's serial
// queue.
#include "capture/stream.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

#include <cairo.h>

#include "composition/compositor.h"
#include "drawing/framememory.h"
#include "config/configuration.h"
#include "config/faults.h"
#include "events/cursor.h"
#include "capture/handles.h"

namespace os::capture {

namespace {

using Clock = dispatch::Clock;

std::shared_ptr<dispatch::Queue> frameworkQueue() {
  static auto *queue = new std::shared_ptr<dispatch::Queue>(dispatch::Queue::serial("com.vtos.capture.stream"));
  return *queue;
}

std::shared_ptr<Error> streamError(int64_t code, std::string message) {
  return std::make_shared<Error>(Error{"com.vtos.capture.stream", code, std::move(message)});
}

std::atomic<int64_t> answered{0};

// Counted once the handler has returned, so that a test that sees the count
// rise sees what the handler did.
void answer(const Stream::Completion &handler, std::shared_ptr<Error> error, double delay = 0) {
  if (!handler) return;
  frameworkQueue()->asyncAfter(delay, [handler, error] {
    handler(error);
    ++answered;
  });
}

// Rows padded as real pixel buffers are: a multiple of 64 bytes.
int64_t paddedBytesPerRow(int64_t width) { return (width * 4 + 63) / 64 * 64; }

struct Output {
  std::weak_ptr<StreamOutput> output;
  OutputType type;
  std::shared_ptr<dispatch::Queue> queue;
};

// What one run of a stream captures, fixed at its start. Without a size of
// its own, a stream sends frames at the display's size, whatever it becomes.
struct Settings {
  displays::DisplayID display = 0;
  bool followsDisplay = false;
  int64_t width = 0, height = 0; // when it does not
  bool showsCursor = false;
  int64_t queueDepth = 1;
  Clock::duration interval{};
};

// The pointer: an arrow with its tip at the origin, in points.
constexpr double kArrow[][2] = {{0, 0}, {0, 17}, {4.2, 13}, {7, 19.5}, {9.6, 18.4}, {6.9, 12.2}, {12.2, 12.2}};
constexpr double kArrowWidth = 14, kArrowHeight = 21; // with the outline

// Whether the pointer at `p` shows on a display with these bounds.
bool pointerTouches(const gfx::Rect &bounds, gfx::Point p) {
  return p.x < bounds.maxX() && p.x + kArrowWidth > bounds.minX() && p.y < bounds.maxY() &&
         p.y + kArrowHeight > bounds.minY();
}

void drawPointer(uint8_t *base, int64_t width, int64_t height, int64_t bytesPerRow, gfx::Point at, double scaleX,
                 double scaleY) {
  cairo_surface_t *surface = cairo_image_surface_create_for_data(
      base, CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height), static_cast<int>(bytesPerRow));
  cairo_t *cr = cairo_create(surface);
  cairo_translate(cr, at.x, at.y);
  cairo_scale(cr, scaleX, scaleY);
  cairo_move_to(cr, kArrow[0][0], kArrow[0][1]);
  for (const auto &p : kArrow) cairo_line_to(cr, p[0], p[1]);
  cairo_close_path(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 1.5);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// A tiny magenta image for the fault samples that outputs must skip.
std::shared_ptr<PixelBuffer> markerImage() {
  std::vector<uint8_t> bytes(64 * 2);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    bytes[i] = 0xff;
    bytes[i + 2] = 0xff;
    bytes[i + 3] = 0xff;
  }
  return headless::makePixelBuffer(2, 2, 64, std::move(bytes));
}

// A pool buffer and what it shows: `image` (its pixels the buffer's, its
// stride the buffer's bytes per row) holds the view and serial composed into
// it (view 0: a scaled frame, none); the pointer is drawn over `pointer`.
struct Slot {
  headless::ScreenImage image;
  std::unique_ptr<PixelBuffer> buffer;
  headless::PixelRect pointer;
};

class Capturer;

// How many stopped streams of one display may still have a render thread
// on its way out before a new stream of that display waits for them.
constexpr int kEndingPerDisplay = 4;
constexpr double kEndingWait = 2.0;

struct Registry {
  std::mutex mutex; // taken after a capturer's mutex_, never before
  std::condition_variable threadEnded;
  std::list<std::weak_ptr<Capturer>> running;
  std::map<displays::DisplayID, int> ending; // stopped, render thread not yet ended
};

Registry &registry() {
  static auto *r = new Registry;
  return *r;
}

// One run of a stream, from its start to its stop, with its pixel-buffer pool.
class Capturer : public std::enable_shared_from_this<Capturer> {
public:
  Capturer(Settings settings, std::vector<int64_t> excluded, std::weak_ptr<Stream> stream, std::vector<Output> outputs,
           std::weak_ptr<StreamDelegate> delegate)
      : settings_(settings), stream_(std::move(stream)), outputs_(std::move(outputs)), delegate_(std::move(delegate)),
        excluded_(std::move(excluded)) {}

  // The windows left out from the next frame on. Waits for a frame being
  // rendered, so that none rendered after this returns shows them.
  void exclude(std::vector<int64_t> windows) {
    {
      std::lock_guard render(renderMutex_);
      std::lock_guard filter(filterMutex_);
      excluded_ = std::move(windows);
    }
    touch();
  }

  // Watches the screens (and the pointer) and starts the render thread.
  void begin() {
    std::weak_ptr<Capturer> weak = weak_from_this();
    auto touch = [weak] {
      if (auto self = weak.lock()) self->touch();
    };
    compositorToken_ = headless::Compositor::shared().addObserver(touch);
    if (settings_.showsCursor) cursorToken_ = headless::Cursor::shared().addObserver(touch);
    {
      // A host that replaces its captures faster than the threads of the
      // stopped ones get to end waits for a few of them here, so that the
      // threads of one display stay bounded whatever the rate.
      std::unique_lock lock(registry().mutex);
      registry().threadEnded.wait_until(lock, dispatch::after(kEndingWait),
                                        [&] { return registry().ending[settings_.display] < kEndingPerDisplay; });
      registry().running.push_back(weak);
    }
    std::thread([self = shared_from_this()] { self->run(); }).detach();
  }

  // Asks the render thread to end; `ended` runs once it has (at once if it
  // already has).
  void end(std::function<void()> ended) {
    {
      std::lock_guard lock(mutex_);
      if (!finished_) {
        if (!ending_) {
          std::lock_guard lock(registry().mutex);
          ++registry().ending[settings_.display];
        }
        ending_ = true;
        ended_ = [first = std::move(ended_), then = std::move(ended)] {
          if (first) first();
          if (then) then();
        };
        cv_.notify_all();
        ended = nullptr;
      }
    }
    // A render thread waiting for its turn to compose leaves at once.
    stop_.request_stop();
    if (ended) ended();
  }

  bool finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  nlohmann::json state() const {
    bool idle;
    {
      std::lock_guard lock(mutex_);
      idle = waiting_ && !changed_ && !ending_;
    }
    int64_t width = settings_.width, height = settings_.height;
    if (settings_.followsDisplay) {
      width = followedWidth_;
      height = followedHeight_;
    }
    std::vector<int64_t> excluded;
    {
      std::lock_guard filter(filterMutex_);
      excluded = excluded_;
    }
    return {{"displayID", settings_.display}, {"width", width},      {"height", height},
            {"bytesPerRow", paddedBytesPerRow(width)}, {"showsCursor", settings_.showsCursor},
            {"queueDepth", settings_.queueDepth},   {"frames", frames_.load()}, {"dropped", dropped_.load()},
            {"pixelBuffers", pixelBuffers_.load()}, {"inUse", inUse_.load()}, {"excludedWindows", excluded},
            {"idle", idle}, {"statusSamples", statusSamples_.load()}};
  }

  // Stops sending as the platform does when the person or the system ends
  // the capture; the delegate is told `error` once the render thread ended.
  void stopBySelf(std::shared_ptr<Error> error) {
    std::lock_guard lock(mutex_);
    if (finished_ || ending_) return;
    stopError_ = std::move(error);
    ending_ = true;
    cv_.notify_all();
  }

private:
  void touch() {
    std::lock_guard lock(mutex_);
    changed_ = true;
    cv_.notify_all();
  }

  void run() {
    bool lost = false;
    auto &faults = headless::Faults::shared();
    for (;;) {
      // Under the idle and blank faults every interval without a change
      // sends a sample of that status.
      const bool idle = faults.get("stream.idleFrames").on, blank = faults.get("stream.blankFrames").on;
      if (!blank) lastBuffer_.reset();
      {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        // The deadline only bounds the wait; without a change nothing is sent.
        auto tick = idle || blank ? Clock::now() + settings_.interval + std::chrono::milliseconds(1)
                                  : dispatch::after(1.0);
        cv_.wait_until(lock, tick, [&] { return ending_ || changed_; });
        if (ending_) break;
        if (!changed_) {
          lock.unlock();
          if (blank && lastBuffer_) {
            ++statusSamples_;
            deliver(headless::makeSampleBuffer(lastBuffer_, true, FrameStatus::Blank), OutputType::Screen);
          } else if (idle) {
            ++statusSamples_;
            deliver(headless::makeSampleBuffer(nullptr, true, FrameStatus::Idle), OutputType::Screen);
          }
          continue;
        }
        waiting_ = false;
        if (cv_.wait_until(lock, lastFrameStart_ + settings_.interval, [&] { return ending_; })) break;
        changed_ = false;
      }
      bool present = true;
      try {
        std::lock_guard render(renderMutex_);
        present = deliverIfChanged();
      } catch (const std::exception &) {
        ++dropped_; // no memory for this frame (a huge screen); the next change tries again
      }
      if (!present) {
        lost = true;
        break;
      }
    }
    headless::Compositor::shared().removeObserver(compositorToken_);
    if (cursorToken_) headless::Cursor::shared().removeObserver(cursorToken_);
    std::function<void()> ended;
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
      ended = std::move(ended_);
      std::lock_guard listed(registry().mutex);
      registry().running.remove_if([this](const std::weak_ptr<Capturer> &w) {
        auto p = w.lock();
        return !p || p.get() == this;
      });
      if (ending_) --registry().ending[settings_.display];
    }
    registry().threadEnded.notify_all();
    lastBuffer_.reset();
    if (lost)
      tell(streamError(-3815, "The display is no longer available"));
    else if (stopError_)
      tell(stopError_);
    if (ended) ended();
  }

  // Sends a frame when the capture view changed since the last one, or the
  // pointer moved on this display. False when the display went away.
  bool deliverIfChanged() {
    const auto began = Clock::now();
    auto &faults = headless::Faults::shared();
    auto &compositor = headless::Compositor::shared();
    std::vector<int64_t> excluded;
    {
      std::lock_guard filter(filterMutex_);
      excluded = excluded_;
    }
    auto stamp = compositor.captureStamp(settings_.display, excluded);
    if (!stamp) return false;
    gfx::Point cursor = headless::Cursor::shared().position();
    bool pointerMoved = settings_.showsCursor && !(cursor == lastCursor_) &&
                        (pointerTouches(stamp->bounds, cursor) || pointerTouches(stamp->bounds, lastCursor_));
    if (delivered_ && stamp->view == lastView_ && stamp->serial == lastSerial_ && !pointerMoved) return true;
    {
      // A stop that came while the view was composed sends nothing more.
      std::lock_guard lock(mutex_);
      if (ending_) return true;
    }
    int64_t width = settings_.followsDisplay ? stamp->width : settings_.width;
    int64_t height = settings_.followsDisplay ? stamp->height : settings_.height;
    Slot *slot = nullptr;
    auto buffer = takeBuffer(slot, width, height);
    if (!buffer) return true; // dropped; sent once an output gives a buffer back
    uint64_t view, serial;
    gfx::Rect bounds;
    if (stamp->width == width && stamp->height == height) {
      // The old pointer is composed over too.
      switch (compositor.composeInto(settings_.display, excluded, slot->image, {slot->pointer}, stop_.get_token())) {
      case headless::Composed::NoDisplay:
        return false;
      case headless::Composed::Resized: // since the stamp; the next round sees the new size
      case headless::Composed::NotNow:  // stopped (the loop ends), or the turn is long in coming
        touch();
        return true;
      case headless::Composed::Done:
        break;
      }
      view = slot->image.view;
      serial = slot->image.serial;
      bounds = slot->image.bounds;
    } else {
      auto image = compositor.image(settings_.display, headless::ViewKind::Capture, excluded);
      if (!image) return false;
      scale(*image, *slot);
      view = image->view;
      serial = image->serial;
      bounds = image->bounds;
    }
    // Frames keep to the interval's schedule: a render thread that wakes a
    // little after a frame was due does not push every later frame back by
    // as much (at 30 a second, changes that come every 1/30 s would
    // otherwise drift into each other's frames now and then).
    const auto due = lastFrameStart_ + settings_.interval;
    lastFrameStart_ = began >= due && began - due < settings_.interval / 4 ? due : began;
    drawPointerOver(*slot, cursor, bounds);
    followedWidth_ = width;
    followedHeight_ = height;
    delivered_ = true;
    lastView_ = view;
    lastSerial_ = serial;
    lastCursor_ = cursor;
    ++frames_;
    // The fault samples go to the screen outputs too, which must skip them.
    if (faults.get("stream.audio").on) deliver(headless::makeSampleBuffer(markerImage()), OutputType::Audio);
    if (faults.get("stream.invalid").on)
      deliver(headless::makeSampleBuffer(markerImage(), false), OutputType::Screen);
    if (faults.get("stream.noImage").on) deliver(headless::makeSampleBuffer(nullptr), OutputType::Screen);
    if (faults.get("stream.blankFrames").on) lastBuffer_ = buffer;
    deliver(headless::makeSampleBuffer(std::move(buffer)), OutputType::Screen);
    return true;
  }

  // The view scaled to the buffer's size, nearest neighbour; the column map
  // is kept while both widths hold.
  void scale(const headless::ScreenImage &image, Slot &slot) {
    auto &out = slot.image;
    const int64_t w = out.width, h = out.height;
    out.view = 0; // whole frames only; a later one-to-one frame composes it whole
    out.serial = 0;
    if (image.width <= 0 || image.height <= 0) return;
    if (columnsFrom_ != image.width || static_cast<int64_t>(columns_.size()) != w) {
      columns_.resize(static_cast<size_t>(w));
      for (int64_t x = 0; x < w; ++x) columns_[static_cast<size_t>(x)] = x * image.width / w * 4;
      columnsFrom_ = image.width;
    }
    const uint8_t *src = image.pixels.data();
    for (int64_t y = 0; y < h; ++y) {
      const uint8_t *row = src + y * image.height / h * image.stride;
      uint8_t *dst = out.pixels.data() + y * out.stride;
      for (int64_t x = 0; x < w; ++x) std::memcpy(dst + x * 4, row + columns_[static_cast<size_t>(x)], 4);
    }
  }

  void drawPointerOver(Slot &slot, gfx::Point cursor, const gfx::Rect &bounds) {
    slot.pointer = {};
    if (!settings_.showsCursor || bounds.width() <= 0 || bounds.height() <= 0) return;
    const int64_t w = slot.image.width, h = slot.image.height;
    double sx = static_cast<double>(w) / bounds.width(), sy = static_cast<double>(h) / bounds.height();
    gfx::Point at{(cursor.x - bounds.minX()) * sx, (cursor.y - bounds.minY()) * sy};
    drawPointer(slot.image.pixels.data(), w, h, slot.image.stride, at, sx, sy);
    // What the arrow may have touched, antialiasing included.
    slot.pointer = headless::PixelRect{static_cast<int64_t>(std::floor(at.x - 2 * sx)) - 1,
                                       static_cast<int64_t>(std::floor(at.y - 2 * sy)) - 1,
                                       static_cast<int64_t>(std::ceil(at.x + kArrowWidth * sx)) + 1,
                                       static_cast<int64_t>(std::ceil(at.y + kArrowHeight * sy)) + 1}
                       .meet({0, 0, w, h});
  }

  void deliver(const std::shared_ptr<SampleBuffer> &sample, OutputType type) {
    for (const auto &o : outputs_) {
      if (o.type != OutputType::Screen) continue;
      o.queue->async([output = o.output, stream = stream_, sample, type] {
        auto s = stream.lock();
        auto out = output.lock();
        if (s && out) out->didOutputSampleBuffer(*s, *sample, type);
      });
    }
  }

  // A buffer from the pool, or null while the outputs hold queue-depth
  // samples. A new buffer is made (outside the lock) only when none is free.
  // The handed-out buffer owns its slot until it comes back.
  std::shared_ptr<PixelBuffer> takeBuffer(Slot *&slot, int64_t width, int64_t height) {
    std::unique_ptr<Slot> taken;
    std::vector<std::unique_ptr<Slot>> stale; // of another size; let go outside the lock
    {
      std::lock_guard lock(mutex_);
      if (inUse_ >= settings_.queueDepth) {
        waitingForBuffer_ = true;
        ++dropped_;
        return nullptr;
      }
      for (auto &free : free_)
        if (free->image.width != width || free->image.height != height) stale.push_back(std::move(free));
      std::erase(free_, nullptr);
      pixelBuffers_ -= static_cast<int64_t>(stale.size());
      if (!free_.empty()) {
        taken = std::move(free_.back());
        free_.pop_back();
      }
      ++inUse_;
    }
    if (!taken) {
      try {
        taken = std::make_unique<Slot>();
        auto &image = taken->image;
        image.width = width;
        image.height = height;
        image.stride = paddedBytesPerRow(width);
        auto memory = std::make_shared<headless::FrameMemory>(static_cast<size_t>(image.stride * height));
        image.pixels = headless::FramePixels(memory);
        // Padding bytes are never written again; a pattern makes them visible.
        for (int64_t y = 0; y < height; ++y)
          std::memset(memory->data() + y * image.stride + width * 4, 0xee,
                      static_cast<size_t>(image.stride - width * 4));
        taken->buffer = headless::pixelBufferOver(width, height, image.stride, memory->data(), memory);
      } catch (...) {
        std::lock_guard lock(mutex_);
        --inUse_;
        throw;
      }
      ++pixelBuffers_;
    }
    slot = taken.release();
    std::weak_ptr<Capturer> weak = weak_from_this();
    return std::shared_ptr<PixelBuffer>(slot->buffer.get(), [weak, slot](PixelBuffer *) {
      if (auto self = weak.lock())
        self->giveBack(slot);
      else
        delete slot;
    });
  }

  // One free buffer is kept; more would only hold frame-sized memory that a
  // burst once needed.
  void giveBack(Slot *slot) {
    std::unique_ptr<Slot> back(slot);
    std::lock_guard lock(mutex_);
    if (free_.empty()) {
      free_.push_back(std::move(back));
    } else {
      --pixelBuffers_;
    }
    --inUse_;
    if (waitingForBuffer_) {
      waitingForBuffer_ = false;
      changed_ = true;
      cv_.notify_all();
    }
  }

  void tell(std::shared_ptr<Error> error) {
    auto delegate = delegate_.lock();
    auto stream = stream_.lock();
    if (!delegate || !stream) return;
    frameworkQueue()->async([delegate, stream, error] { delegate->didStopWithError(*stream, *error); });
  }

  const Settings settings_;
  const std::weak_ptr<Stream> stream_;
  const std::vector<Output> outputs_;
  const std::weak_ptr<StreamDelegate> delegate_;

  // Held while a frame is rendered, so that a filter update waits for it;
  // taken before filterMutex_ and mutex_. filterMutex_ guards excluded_.
  std::mutex renderMutex_;
  mutable std::mutex filterMutex_;
  std::vector<int64_t> excluded_;

  std::stop_source stop_; // asked for by end()
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool ending_ = false, finished_ = false, changed_ = true, waitingForBuffer_ = false;
  bool waiting_ = false; // the render thread waits for a change (or the interval)
  std::function<void()> ended_;
  std::shared_ptr<Error> stopError_; // a stop by the person or the system
  std::vector<std::unique_ptr<Slot>> free_;
  std::atomic<int64_t> inUse_{0};

  // Set by begin, then the render thread's alone.
  int64_t compositorToken_ = 0, cursorToken_ = 0;
  bool delivered_ = false;
  uint64_t lastView_ = 0, lastSerial_ = 0;
  gfx::Point lastCursor_;
  Clock::time_point lastFrameStart_{}; // when the last frame sent was due (or began, if later)
  std::vector<int64_t> columns_;
  int64_t columnsFrom_ = 0;
  std::shared_ptr<PixelBuffer> lastBuffer_; // the last frame's, kept under the blank fault

  std::atomic<int64_t> frames_{0}, dropped_{0}, pixelBuffers_{0}, followedWidth_{0}, followedHeight_{0};
  std::atomic<int64_t> statusSamples_{0};
};

std::vector<int64_t> windowNumbers(const ContentFilter &filter) {
  std::vector<int64_t> numbers;
  for (const auto &w : headless::excludedWindows(filter))
    if (w) numbers.push_back(w->windowID());
  return numbers;
}

} // namespace

struct Stream::Impl {
  std::mutex mutex;
  std::shared_ptr<ContentFilter> filter;
  std::shared_ptr<StreamConfiguration> configuration;
  std::weak_ptr<StreamDelegate> delegate;
  std::vector<Output> outputs;
  bool hanging = false; // a start that never answered
  std::shared_ptr<Capturer> capturer;
};

Stream::Stream(std::shared_ptr<ContentFilter> filter, std::shared_ptr<StreamConfiguration> configuration,
               std::shared_ptr<StreamDelegate> delegate)
    : impl_(std::make_shared<Impl>()) {
  impl_->filter = std::move(filter);
  impl_->configuration = configuration ? std::move(configuration) : std::make_shared<StreamConfiguration>();
  impl_->delegate = delegate;
}

Stream::~Stream() {
  std::shared_ptr<Capturer> capturer;
  {
    std::lock_guard lock(impl_->mutex);
    capturer = std::move(impl_->capturer);
  }
  if (capturer) capturer->end(nullptr);
}

bool Stream::addStreamOutput(std::shared_ptr<StreamOutput> output, OutputType type,
                             std::shared_ptr<dispatch::Queue> queue, std::shared_ptr<Error> *error) {
  auto refuse = [&](int64_t code, const char *message) {
    if (error) *error = streamError(code, message);
    return false;
  };
  if (!output || !queue) return refuse(-3802, "The stream output or its queue is missing");
  if (type != OutputType::Screen) return refuse(-3802, "The stream delivers screen samples only");
  if (headless::Faults::shared().get("stream.refuseOutput").on)
    return refuse(-3805, "The stream output could not be added");
  std::lock_guard lock(impl_->mutex);
  impl_->outputs.push_back({std::move(output), type, std::move(queue)});
  return true;
}

void Stream::startCapture(Completion handler) {
  auto &faults = headless::Faults::shared();
  std::shared_ptr<Capturer> capturer;
  {
    std::lock_guard lock(impl_->mutex);
    if ((impl_->capturer && !impl_->capturer->finished()) || impl_->hanging)
      return answer(handler, streamError(-3807, "The stream is already running"));
    if (faults.get("stream.startSilent").on) {
      impl_->hanging = true;
      return;
    }
    if (auto f = faults.get("stream.startError"); f.on)
      return answer(handler, streamError(-3802, "The stream could not start"), f.seconds);
    auto display = impl_->filter ? headless::filterDisplay(*impl_->filter) : nullptr;
    auto screen = display ? headless::Configuration::shared().screen(display->displayID()) : std::nullopt;
    if (!screen) return answer(handler, streamError(-3815, "The display is not available"));
    const auto &c = *impl_->configuration;
    if (c.pixelFormat() != kPixelFormatBGRA || c.queueDepth() < 1 || c.queueDepth() > 8 || c.width() < 0 ||
        c.height() < 0)
      return answer(handler, streamError(-3802, "The stream configuration is not valid"));
    Settings s;
    s.display = display->displayID();
    s.followsDisplay = c.width() == 0 && c.height() == 0;
    s.width = c.width() ? c.width() : screen->pixelWidth();
    s.height = c.height() ? c.height() : screen->pixelHeight();
    s.showsCursor = c.showsCursor();
    s.queueDepth = c.queueDepth();
    s.interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.0, c.minimumFrameInterval().seconds())));
    capturer = std::make_shared<Capturer>(s, windowNumbers(*impl_->filter), weak_from_this(), impl_->outputs,
                                          impl_->delegate);
    impl_->capturer = capturer;
  }
  capturer->begin();
  answer(handler, nullptr);
}

void Stream::stopCapture(Completion handler) {
  std::shared_ptr<Capturer> capturer;
  bool hanging;
  {
    std::lock_guard lock(impl_->mutex);
    capturer = std::move(impl_->capturer);
    hanging = std::exchange(impl_->hanging, false);
  }
  bool silent = headless::Faults::shared().get("stream.stopSilent").on;
  if (capturer) {
    capturer->end(silent ? std::function<void()>{} : [handler] { answer(handler, nullptr); });
    return;
  }
  if (!silent) answer(handler, hanging ? nullptr : streamError(-3808, "The stream is not running"));
}

void Stream::updateContentFilter(std::shared_ptr<ContentFilter> filter, Completion handler) {
  frameworkQueue()->async([impl = impl_, filter = std::move(filter), handler = std::move(handler)] {
    std::shared_ptr<Capturer> capturer;
    {
      std::lock_guard lock(impl->mutex);
      auto now = impl->filter ? headless::filterDisplay(*impl->filter) : nullptr;
      auto next = filter ? headless::filterDisplay(*filter) : nullptr;
      if (!next || !now || next->displayID() != now->displayID()) {
        if (handler) handler(streamError(-3802, "The content filter is not valid for this stream"));
        return;
      }
      impl->filter = filter;
      capturer = impl->capturer;
    }
    if (capturer) capturer->exclude(windowNumbers(*filter));
    if (handler && !headless::Faults::shared().get("stream.updateSilent").on) handler(nullptr);
  });
}

} // namespace os::capture

void headless::stopRunningStreamsLater(const std::string &fault, double seconds) {
  bool byUser = fault == "stream.stopByUser";
  os::capture::frameworkQueue()->asyncAfter(std::max(0.0, seconds), [byUser] {
    auto &faults = headless::Faults::shared();
    if (!(byUser ? faults.get("stream.stopByUser") : faults.get("stream.stopBySystem")).on) return;
    auto error = byUser ? os::capture::streamError(-3817, "The user stopped the stream")
                        : os::capture::streamError(-3821, "The system stopped the stream");
    std::vector<std::shared_ptr<os::capture::Capturer>> running;
    {
      auto &r = os::capture::registry();
      std::lock_guard lock(r.mutex);
      for (const auto &w : r.running)
        if (auto c = w.lock()) running.push_back(c);
    }
    for (const auto &c : running) c->stopBySelf(error);
  });
}

nlohmann::json headless::runningStreams() {
  std::vector<std::shared_ptr<os::capture::Capturer>> running;
  {
    auto &r = os::capture::registry();
    std::lock_guard lock(r.mutex);
    for (const auto &w : r.running)
      if (auto c = w.lock()) running.push_back(c);
  }
  auto list = nlohmann::json::array();
  for (const auto &c : running) list.push_back(c->state());
  return list;
}

int64_t headless::streamAnswers() { return os::capture::answered.load(); }
