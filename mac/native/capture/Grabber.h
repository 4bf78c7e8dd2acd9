// One capture stream of one display and the latest frame it delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "capture/DisplayCache.h"
#include "os/capture.h"
#include "os/dispatch.h"

namespace vt {

// The stream's output. Make it with std::make_shared: the stream keeps it as
// its output weakly.
//
// Holds no frame of its own: the latest frame is the latest sample's pixel
// buffer, kept until the host has copied it out and let go of then, so that
// the stream composes its next frame into it again. The stream never writes
// into a buffer the grabber holds, so a frame is copied once, straight from
// the sample into the host's buffer, and never read half replaced.
//
// The grabber is also its stream's delegate: a stream that stops by itself
// (the person stopped sharing, the system stopped it, the display went, the
// permission was withdrawn) makes it let go of its frame and keep the
// reason. It never restarts the capture.
class Grabber final : public os::capture::StreamOutput,
                      public os::capture::StreamDelegate,
                      public std::enable_shared_from_this<Grabber> {
public:
  Grabber();

  // Why the stream stopped by itself (the values of vt_capture_stop_reason).
  enum StopReason : int32_t { Running = 0, UserStopped = 1, SystemStopped = 2, DisplayGone = 3, PermissionGone = 4 };
  static StopReason reasonOf(int64_t errorCode);

  // Starts a stream of `display` at its pixel size, without the windows
  // `excluding`: 0 started (or no answer within 5 s), -2 the stream refused
  // this grabber as its output, -3 the stream reported an error on starting
  // (logged). Stops a stream it held.
  int32_t start(const DisplayEntry &display, bool showCursor,
                const std::vector<std::shared_ptr<os::capture::Window>> &excluding = {});
  // Leaves `windows` (and no others) out of the running stream's frames,
  // waiting up to 3 s for the stream to take the new filter.
  void exclude(const std::vector<std::shared_ptr<os::capture::Window>> &windows);
  // Detaches and stops the stream, waiting up to 3 s for it.
  void stop();
  // For a grabber that a new capture replaced: lets go of its frame at once
  // and skips every sample from now on, and hands over its stream (null when
  // it held none), still running, for the caller to stop. Returns at once.
  std::shared_ptr<os::capture::Stream> retire();
  // On `queue`: stores a usable screen sample as the latest frame. Samples it
  // cannot read safely or store are skipped; nothing is thrown.
  void didOutputSampleBuffer(os::capture::Stream &stream, const os::capture::SampleBuffer &sample,
                             os::capture::OutputType type) noexcept override;
  // On a queue of the framework's: the stream stopped by itself.
  void didStopWithError(os::capture::Stream &stream, const os::capture::Error &error) noexcept override;
  // Running while the stream runs or was stopped by the host.
  StopReason stopReason();

  // Copies the latest frame into `buffer` when it is newer than the last one
  // copied out: 1 copied, 0 nothing new, -1 `capacity` is smaller than the
  // frame or `buffer` is null (it stays new), -2 no frame yet. Gives the
  // frame's size whenever there is a frame. Allocates nothing. Lets go of
  // the sample once it is copied out.
  int32_t copyLatest(uint8_t *buffer, int64_t capacity, int64_t &width, int64_t &height);

  // The frame counters and whether a stream is held, read together.
  struct State {
    int64_t latestWidth = 0;
    int64_t latestHeight = 0;
    uint64_t generation = 0;
    uint64_t lastConsumed = 0;
    bool streaming = false;
  };
  State state();

  // The samples' queue, "com.veltrane.vtnative.capture", one for every
  // grabber (never destroyed): only the current grabber keeps what arrives,
  // so a host that replaces its capture quickly never holds a thread for
  // each grabber it let go.
  const std::shared_ptr<os::dispatch::Queue> queue;

private:
  std::mutex lock;
  // Guarded by lock.
  std::shared_ptr<os::capture::Stream> stream;
  std::shared_ptr<os::capture::Display> display_; // the stream's
  std::shared_ptr<os::capture::PixelBuffer> latest; // null once copied out
  int64_t latestWidth = 0;
  int64_t latestHeight = 0;
  uint64_t generation = 0;
  uint64_t lastConsumed = 0;
  bool retired_ = false;
  StopReason stopReason_ = Running;
};

// Streams of replaced grabbers whose stop is under way, so that none of them
// keeps a thread waiting. Each is held until its stop answers or 3 s have
// passed; at most kMaxPending are held, and a stream beyond that releases the
// oldest (releasing a stream ends its capture).
class StoppingStreams {
public:
  static constexpr size_t kMaxPending = 8;
  static StoppingStreams &shared();
  // Asks `stream` to stop and returns at once.
  void stop(std::shared_ptr<os::capture::Stream> stream);
  size_t pending();

private:
  void release(uint64_t id);
  std::mutex lock;
  // Guarded by lock, oldest first.
  std::vector<std::pair<uint64_t, std::shared_ptr<os::capture::Stream>>> pending_;
  uint64_t next_ = 0;
};

// The current capture of the capture exports.
std::mutex &grabberLock();
std::shared_ptr<Grabber> &currentGrabber(); // guarded by grabberLock
// The windows every capture leaves out (the blanking windows while blanked).
std::vector<std::shared_ptr<os::capture::Window>> &captureExclusions(); // guarded by grabberLock

// Leaves the library's windows of these numbers out of the running capture
// and of every capture started later (an empty list: none). Looks the
// windows up in the shareable content first (up to 5 s), then waits for the
// running stream to take them (grabberLock, up to 5 s while a start runs,
// then up to 3 s without the lock). Any thread but the main one.
void excludeFromCapture(const std::vector<int64_t> &windowNumbers);

// The serial queue "com.veltrane.vtnative.capture.exclude" (never
// destroyed): exclusion changes run there one at a time, in the order asked.
std::shared_ptr<os::dispatch::Queue> &exclusionQueue();

// Returns at once: excludeFromCapture(windowNumbers) runs on the exclusion
// queue after every change asked for before, and once it has returned,
// `then` is posted to the main queue (not when the change failed).
void excludeFromCaptureThen(std::vector<int64_t> windowNumbers, std::function<void()> then);

} // namespace vt
