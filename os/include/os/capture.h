// The screen-capture framework: shareable content (the capturable displays
// and windows) and capture streams of a display, with their sample and pixel
// buffers. Capture shows every window, whatever its sharing type; a content
// filter leaves windows out.
//
// Threads:    any thread. Completion handlers run on a queue of the
//             framework's own; samples arrive on the queue an output was
//             added with, one at a time.
// Failures:   asynchronous calls report through their handler (an Error, or
//             null for success); addStreamOutput answers false and fills
//             *error. A stream that stops by itself tells its delegate.
// Ownership:  shared_ptr handles that the framework makes (displays, windows,
//             content, samples, pixel buffers); only content filters,
//             configurations and streams are made by the caller. A stream
//             holds its outputs and delegate weakly; a sample's pixel buffer
//             stays valid while it is held, its base address only while
//             locked.
// Exceptions: none; nothing is thrown across these calls or out of handlers
//             and outputs the framework calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/dispatch.h"
#include "os/displays.h"

#pragma GCC visibility push(default)

namespace os::capture {

struct Error {
  std::string domain;
  int64_t code = 0;
  std::string message;
  // The standard description, e.g. "Error Domain=… Code=-3801 "…"".
  std::string description() const;
};

// A display of the shareable content. Made by the framework only.
class Display {
public:
  displays::DisplayID displayID() const;
  gfx::Rect frame() const; // global display space
  // The display's size in points.
  int64_t width() const;
  int64_t height() const;

  ~Display();
  Display(const Display &) = delete;
  Display &operator=(const Display &) = delete;

  struct Impl;

private:
  explicit Display(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A window of the shareable content, for a filter's exclusions. Made by the
// framework only.
class Window {
public:
  // The window's number, as os::Window::windowNumber gives it.
  int64_t windowID() const;
  gfx::Rect frame() const; // global display space
  const std::string &title() const;
  bool isOnScreen() const;

  ~Window();
  Window(const Window &) = delete;
  Window &operator=(const Window &) = delete;

  struct Impl;

private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The capturable displays and windows at the moment of a request. Made by the
// framework only.
class ShareableContent {
public:
  using Handler = std::function<void(std::shared_ptr<ShareableContent>, std::shared_ptr<Error>)>;

  const std::vector<std::shared_ptr<Display>> &displays() const;
  const std::vector<std::shared_ptr<Window>> &windows() const;

  // Asks for the capturable content and returns at once; the handler runs
  // later on a queue of the framework's own with the content, or with null
  // and an error (for example without the screen-recording permission). The
  // windows are every window, or with `onScreenWindowsOnly` the shown ones.
  static void getExcludingDesktopWindows(bool excludeDesktopWindows, bool onScreenWindowsOnly, Handler handler);

  ~ShareableContent();
  ShareableContent(const ShareableContent &) = delete;
  ShareableContent &operator=(const ShareableContent &) = delete;

  struct Impl;

private:
  explicit ShareableContent(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Streams

// What a stream captures: one display, without the windows named here.
class ContentFilter {
public:
  ContentFilter(std::shared_ptr<Display> display, std::vector<std::shared_ptr<Window>> excludingWindows);
  ~ContentFilter();
  ContentFilter(const ContentFilter &) = delete;
  ContentFilter &operator=(const ContentFilter &) = delete;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// A rational time of value / timescale seconds.
struct Time {
  int64_t value = 0;
  int32_t timescale = 1;
  double seconds() const { return timescale > 0 ? static_cast<double>(value) / timescale : 0; }
};

// 32-bit BGRA, four-character code 'BGRA'.
constexpr uint32_t kPixelFormatBGRA = 0x42475241;

// How a stream delivers. Set the width and height: the size in pixels of the
// delivered images (the display's pixel size for a whole display).
class StreamConfiguration {
public:
  void setWidth(int64_t width) { width_ = width; }
  void setHeight(int64_t height) { height_ = height; }
  void setPixelFormat(uint32_t format) { pixelFormat_ = format; }
  void setShowsCursor(bool shows) { showsCursor_ = shows; }
  // Samples the outputs may hold at once: 3 (the least, and the default) to 8.
  void setQueueDepth(int64_t depth) { queueDepth_ = depth; }
  void setMinimumFrameInterval(Time interval) { minimumFrameInterval_ = interval; }

  int64_t width() const { return width_; }
  int64_t height() const { return height_; }
  uint32_t pixelFormat() const { return pixelFormat_; }
  bool showsCursor() const { return showsCursor_; }
  int64_t queueDepth() const { return queueDepth_; }
  Time minimumFrameInterval() const { return minimumFrameInterval_; }

private:
  int64_t width_ = 0, height_ = 0;
  uint32_t pixelFormat_ = kPixelFormatBGRA;
  bool showsCursor_ = true;
  int64_t queueDepth_ = 3;
  Time minimumFrameInterval_{1, 60};
};

enum class OutputType : int32_t { Screen = 0, Audio = 1 };

// An image in memory: `height` rows of `bytesPerRow` bytes, each starting
// with `width` pixels. The base address is readable only while locked. Made
// by the framework only.
class PixelBuffer {
public:
  static constexpr uint64_t kLockReadOnly = 1;

  ~PixelBuffer();
  PixelBuffer(const PixelBuffer &) = delete;
  PixelBuffer &operator=(const PixelBuffer &) = delete;

  // 0 on success; an unlock without a matching lock fails.
  int32_t lockBaseAddress(uint64_t flags);
  int32_t unlockBaseAddress(uint64_t flags);

  int64_t width() const;
  int64_t height() const;
  int64_t bytesPerRow() const;
  // The first row while locked; null when not locked or without storage.
  void *baseAddress();

  struct Impl;

private:
  explicit PixelBuffer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// What a screen sample holds. Only Complete brings a new image; Idle (no
// change), Blank and Suspended samples hold no complete new image.
enum class FrameStatus : int32_t { Complete = 0, Idle = 1, Blank = 2, Suspended = 3, Started = 4, Stopped = 5 };

// One delivered sample: valid or not, with an image or without. Made by the
// framework only.
class SampleBuffer {
public:
  bool isValid() const;
  // The sample's image; null for a sample without one.
  std::shared_ptr<PixelBuffer> imageBuffer() const;
  // The frame status a screen sample is attached with.
  FrameStatus frameStatus() const;

  ~SampleBuffer();
  SampleBuffer(const SampleBuffer &) = delete;
  SampleBuffer &operator=(const SampleBuffer &) = delete;

  struct Impl;

private:
  explicit SampleBuffer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Stream;

// Receives a stream's samples on the queue it was added with, one at a time.
class StreamOutput {
public:
  virtual ~StreamOutput() = default;
  virtual void didOutputSampleBuffer(Stream &stream, const SampleBuffer &sample, OutputType type) = 0;
};

// Told when a running stream stops by itself (its display went away).
class StreamDelegate {
public:
  virtual ~StreamDelegate() = default;
  virtual void didStopWithError(Stream &stream, const Error &error) = 0;
};

// A capture stream of one display. Make it with std::make_shared; it keeps
// its outputs and delegate weakly. Completion handlers run on a queue of the
// framework's own. Releasing a running stream ends its capture.
class Stream : public std::enable_shared_from_this<Stream> {
public:
  using Completion = std::function<void(std::shared_ptr<Error>)>;

  Stream(std::shared_ptr<ContentFilter> filter, std::shared_ptr<StreamConfiguration> configuration,
         std::shared_ptr<StreamDelegate> delegate);
  ~Stream();
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  // Delivers samples of `type` to `output` on `queue`. False, with *error set
  // when error is not null, when the stream refuses.
  bool addStreamOutput(std::shared_ptr<StreamOutput> output, OutputType type,
                       std::shared_ptr<dispatch::Queue> queue, std::shared_ptr<Error> *error);
  // Starts delivering (with the configuration as it is now); the handler gets
  // null or the error. Returns at once.
  void startCapture(Completion handler);
  // Stops delivering; the handler gets null, or an error when the stream was
  // not running. Returns at once.
  void stopCapture(Completion handler);
  // Captures what `filter` names from now on, also while running: the frames
  // rendered after the handler was called follow it. The handler gets null,
  // or an error for a filter of another display. Returns at once.
  void updateContentFilter(std::shared_ptr<ContentFilter> filter, Completion handler);

  struct Impl;

private:
  std::shared_ptr<Impl> impl_;
};

} // namespace os::capture

#pragma GCC visibility pop
