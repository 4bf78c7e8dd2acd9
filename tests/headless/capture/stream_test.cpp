// The desktop's capture streams: what they send, when, and their faults.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "capture/handles.h"
#include "composition/compositor.h"
#include "drawing/framememory.h"
#include "drawing/pngfile.h"
#include "os/capture.h"
#include "os/gfx.h"
#include "os/window.h"
#include "support/desk.h"
#include "support/host.h"
#include "support/tempdir.h"
#include "vtos.h"

namespace {

using vt::test::waitUntil;

using namespace std::chrono_literals;
using namespace os::capture;
using Clock = std::chrono::steady_clock;

// Until everything already posted to `queue` has run.
bool drain(os::dispatch::Queue &queue) {
  // The semaphore is shared with the queued block, so a block that runs after the 5 second wait
  // gave up still signals live memory. The answer is false when time ran out. It tells something
  // about earlier work only on a serial queue, where the marker runs last.
  auto done = std::make_shared<os::dispatch::Semaphore>(0);
  queue.async([done] { done->signal(); });
  return done->wait(5.0);
}

// An output that records what it got; it may hold on to the images.
class Collector : public StreamOutput {
public:
  // One recorded sample. The bytes are a copy, because the stream may write its next frame into
  // the same buffer; the sizes stay 0 and the bytes empty when the sample had no image.
  struct Got {
    OutputType type = OutputType::Screen;
    bool valid = false;
    bool hasImage = false;
    int64_t width = 0, height = 0, bytesPerRow = 0;
    std::vector<uint8_t> bytes; // the whole image, padding included
    Clock::time_point at;
  };

  // While set, a reference to each image is kept, so its buffer stays in use for the stream until
  // release(). It is read without the mutex on the output's queue, so set it before the stream
  // starts.
  bool hold = false;
  // Called with each image after it was recorded; it may write into it.
  std::function<void(PixelBuffer &)> afterwards;

  // Runs on the queue given to addStreamOutput. The order matters: copy the bytes, run
  // `afterwards`, then append and hold under one lock. A test that sees a frame in frames()
  // therefore knows that its callback has finished and that its image is already held.
  void didOutputSampleBuffer(Stream &, const SampleBuffer &sample, OutputType type) override {
    Got g;
    g.type = type;
    g.valid = sample.isValid();
    g.hasImage = sample.imageBuffer() != nullptr;
    g.at = Clock::now();
    auto image = sample.imageBuffer();
    if (image) {
      image->lockBaseAddress(PixelBuffer::kLockReadOnly);
      g.width = image->width();
      g.height = image->height();
      g.bytesPerRow = image->bytesPerRow();
      auto *base = static_cast<const uint8_t *>(image->baseAddress());
      // Copies whole rows, so the pixel at (x, y) starts at y * bytesPerRow + x * 4 and not at a
      // multiple of the width.
      if (base) g.bytes.assign(base, base + g.bytesPerRow * g.height);
      image->unlockBaseAddress(PixelBuffer::kLockReadOnly);
    }
    // The bytes are already copied, so what the callback writes does not show in this record. It
    // can show in a later frame that reuses the buffer.
    if (image && afterwards) afterwards(*image);
    std::lock_guard lock(mutex_);
    got_.push_back(std::move(g));
    if (hold && image) held_.push_back(image);
  }

  // The screen frames (valid, with an image) so far.
  std::vector<Got> frames() {
    // Returns copies, so the caller can look at the bytes without the lock while more samples
    // arrive.
    std::lock_guard lock(mutex_);
    std::vector<Got> list;
    for (const auto &g : got_)
      if (g.type == OutputType::Screen && g.valid && g.hasImage) list.push_back(g);
    return list;
  }
  std::vector<Got> all() {
    // Unlike frames(), this keeps audio, invalid and imageless samples, which the fault tests
    // count.
    std::lock_guard lock(mutex_);
    return got_;
  }
  bool waitForFrames(size_t n) {
    // Satisfied by n or more frames. To show that no further one came, a test has to wait for idle
    // streams, drain the queue and then count.
    return waitUntil([&] { return frames().size() >= n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    // Drops this output's references; a buffer is free for the stream again once nobody else holds
    // it.
    held_.clear();
  }

private:
  // Guards the two lists below, which the output's queue fills while the test thread reads them.
  std::mutex mutex_;
  std::vector<Got> got_;
  std::vector<std::shared_ptr<PixelBuffer>> held_;
};

// A completion handler's answer and the thread it ran on. The state is
// shared, so a late answer after the test moved on touches nothing of it.
class Answer {
public:
  Stream::Completion handler() {
    return [state = state_](std::shared_ptr<Error> error) {
      std::lock_guard lock(state->mutex);
      // Assigning a null error still fills the optional. That is how success (filled, null)
      // differs from no answer at all (empty).
      state->error = error;
      state->thread = std::this_thread::get_id();
      state->cv.notify_all();
    };
  }
  // The error (null on success), or nothing when no answer came in time.
  std::optional<std::shared_ptr<Error>> wait(double seconds = 5) {
    std::unique_lock lock(state_->mutex);
    // The condition is checked before sleeping, so an answer that came before the call returns at
    // once, and a spurious wake-up does not end the wait.
    state_->cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return state_->error.has_value(); });
    return state_->error;
  }
  std::thread::id thread() {
    // Meaningful only after wait() returned an answer. Before that the id is the default one,
    // which equals no running thread, so a comparison with the test's thread would prove nothing.
    std::lock_guard lock(state_->mutex);
    return state_->thread;
  }

private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::shared_ptr<Error>> error;
    std::thread::id thread;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Replaces the configuration with a single display, number 1, at the origin. Width and height are
// in points and the scale turns them into pixels: 50 x 20 at scale 2 gives a view of 100 x 40
// pixels.
void configureScreen(double w, double h, double scale) {
  vt::test::configure("{\"screens\": [{\"displayID\": 1, \"bounds\": [0, 0, " + std::to_string(w) + ", " +
                      std::to_string(h) + "], \"scale\": " + std::to_string(scale) + "}]}");
}

// Builds a stream of display 1 without starting it. `setup` runs after the defaults, so a test can
// override them, and the display must be configured first because its bounds are read here.
std::shared_ptr<Stream> makeStream(const std::function<void(StreamConfiguration &)> &setup = {},
                                   std::shared_ptr<StreamDelegate> delegate = nullptr) {
  auto display = headless::makeDisplay(1, os::displays::bounds(1), 0, 0);
  auto config = std::make_shared<StreamConfiguration>();
  config->setShowsCursor(false);
  // A value over a timescale, here zero seconds, so that frames follow changes without a pause
  // between them. {1, 5} would mean 200 ms.
  config->setMinimumFrameInterval({0, 1});
  if (setup) setup(*config);
  // The list names windows to leave out, so an empty one captures everything.
  auto filter = std::make_shared<ContentFilter>(display, std::vector<std::shared_ptr<Window>>{});
  return std::make_shared<Stream>(filter, config, delegate);
}

// A started stream with the output and the queue it sends to. `stream` is the test's own
// reference; letting go of it ends the capture, which is how many tests here finish without
// stopping.
struct Running {
  std::shared_ptr<Stream> stream;
  std::shared_ptr<Collector> output = std::make_shared<Collector>();
  std::shared_ptr<os::dispatch::Queue> queue = os::dispatch::Queue::serial("test.output");
};

// Starts a stream on display 1 and returns once the start was answered. A failed start is reported
// but does not end the test, so callers go on to wait for a first frame.
Running start(const std::function<void(StreamConfiguration &)> &setup = {}, bool hold = false,
              std::function<void(PixelBuffer &)> afterwards = {}) {
  Running r;
  // Both settings are in place before the output is added, since the queue's thread reads them
  // without a lock.
  r.output->hold = hold;
  r.output->afterwards = std::move(afterwards);
  r.stream = makeStream(setup);
  EXPECT_TRUE(r.stream->addStreamOutput(r.output, OutputType::Screen, r.queue, nullptr));
  Answer started;
  r.stream->startCapture(started.handler());
  auto error = started.wait();
  // Three outcomes are told apart: no answer, a null error for success, and a real error. The
  // inner test for null comes before the error's description is asked for.
  EXPECT_TRUE(error.has_value() && !*error) << (error && *error ? (*error)->description() : "no answer");
  return r;
}

// Each call takes a new snapshot. Fields that are compared with each other should come from one
// call, or the stream may move on between them.
nlohmann::json streams() { return vt::test::stateJson()["streams"]; }

// Until every running stream has handled every change so far; then what
// they sent is on their outputs' queues.
bool waitUntilIdle() {
  // Also true when no stream runs. Idle streams have handed over their samples but the outputs may
  // not have run yet, so a drain has to follow before frames are counted.
  return waitUntil([] {
    for (const auto &s : streams())
      if (s["idle"] != true) return false;
    return true;
  });
}

// A change only the local view shows (as of a window that is not shared):
// streams wake, but their capture view stays as it was.
void wakeWithoutACaptureChange() {
  // The false marks the 4 x 4 damage as outside the capture view; showWindowAt passes true for its
  // own. The published scene is empty, so call this only in tests that show no window.
  headless::Compositor::shared().publish(std::make_shared<headless::Scene>(), {{{0, 0, 4, 4}, false}});
}

// The stream sent nothing since its last frame: after a wake that changed
// nothing it saw, its output holds `frames` frames.
void expectNoNewFrame(Running &r, size_t frames) {
  // The order carries the proof: wake the stream, let it finish, let its queue run, then count. A
  // plain count could pass merely because a frame was still on its way.
  wakeWithoutACaptureChange();
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_TRUE(drain(*r.queue));
  EXPECT_EQ(r.output->frames().size(), frames);
}

// One pixel of a recorded frame: B, G, R, A.
std::vector<uint8_t> pixel(const Collector::Got &g, int64_t x, int64_t y) {
  // Uses the frame's own row length. In a frame 20 pixels wide a row takes 128 bytes, so pixel (2,
  // 3) starts at 3 * 128 + 2 * 4 = 392. The caller keeps x and y inside the image, as nothing is
  // checked here.
  auto at = g.bytes.begin() + y * g.bytesPerRow + x * 4;
  return {at, at + 4};
}

// The same pixel in the compositor's capture view of display 1, in pixels and not points. It is
// the reference for frames; the pointer is not part of it.
std::vector<uint8_t> viewPixel(int64_t x, int64_t y) {
  auto view = headless::Compositor::shared().image(1, headless::ViewKind::Capture);
  auto at = view->pixels.begin() + y * view->stride + x * 4;
  return {at, at + 4};
}

TEST(Stream, SendsTheCaptureViewAtTheDisplaysSizeInRowsPaddedTo64Bytes) {
  struct Case {
    double width, height, scale;
    int64_t bytesPerRow;
  };
  // Four bytes a pixel, rounded up to 64: 16 pixels fill 64 bytes exactly, 17 need 68 and get 128,
  // 33 need 132 and get 192. At scale 2, 50 points are 100 pixels or 400 bytes, which become 448.
  // The 3840 bytes of 960 pixels are a multiple already.
  const Case cases[] = {{1, 1, 1, 64}, {3, 2, 1, 64}, {16, 3, 1, 64}, {17, 3, 1, 128},
                        {33, 5, 1, 192}, {50, 20, 2, 448}, {960, 4, 1, 3840}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " @" << c.scale);
    configureScreen(c.width, c.height, c.scale);
    auto r = start();
    ASSERT_TRUE(r.output->waitForFrames(1));
    auto f = r.output->frames()[0];
    auto view = headless::Compositor::shared().image(1, headless::ViewKind::Capture);
    EXPECT_EQ(f.width, view->width);
    EXPECT_EQ(f.height, view->height);
    EXPECT_EQ(f.bytesPerRow, c.bytesPerRow);
    // Row by row and only width * 4 bytes of each, because the padding is not picture and the view
    // has a stride of its own.
    for (int64_t y = 0; y < f.height; ++y)
      EXPECT_TRUE(std::equal(f.bytes.begin() + y * f.bytesPerRow, f.bytes.begin() + y * f.bytesPerRow + f.width * 4,
                             view->pixels.begin() + y * view->stride))
          << "row " << y;
    Answer stopped;
    r.stream->stopCapture(stopped.handler());
    // The stream has to be gone before the next case changes the display under it.
    ASSERT_TRUE(stopped.wait().has_value());
  }
}

// The windows of the shareable content, by number: every one, or the shown ones.
std::vector<std::shared_ptr<Window>> listedWindows(bool onScreenOnly, int64_t number) {
  // The promise is shared with the handler, which may still be using it when this function has
  // returned.
  auto got = std::make_shared<std::promise<std::vector<std::shared_ptr<Window>>>>();
  auto future = got->get_future();
  ShareableContent::getExcludingDesktopWindows(false, onScreenOnly, [got, number](auto content, auto) {
    std::vector<std::shared_ptr<Window>> found;
    // A null content counts as no windows and yields an empty list.
    if (content)
      for (const auto &w : content->windows())
        if (w->windowID() == number) found.push_back(w);
    got->set_value(found);
  });
  EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
  return future.get();
}

// Waits until the latest frame's pixel (x, y) is `bgra`.
bool latestShows(Collector &output, int64_t x, int64_t y, std::vector<uint8_t> bgra) {
  // Looks at the newest frame every 5 ms for up to 5 seconds. Older frames are ignored, since they
  // may rightly show an earlier state.
  auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    auto frames = output.frames();
    if (!frames.empty() && pixel(frames.back(), x, y) == bgra) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// One red window is taken through three filters: left out at the start, included, then left out
// again. Nothing else on the desktop changes meanwhile, so a change of filter alone must bring a
// new frame.
TEST(Stream, AFilterLeavesWindowsOutAlsoWhileTheStreamRuns) {
  configureScreen(200, 100, 1);
  // The window covers 20 to 80 both ways, so the pixel (50, 50) checked below is its middle at
  // scale 1.
  auto window = os::Window::create({20, 20, 60, 60}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
  window->setBackgroundColor(os::gfx::Color::sRGB(1, 0, 0, 1));
  window->setSharingType(os::SharingType::None); // captured all the same
  int64_t number = window->windowNumber();
  // Listed before it is shown, unless only shown windows are asked for.
  auto before = listedWindows(false, number);
  // An assertion that stops the test, because the next line reads the first element.
  ASSERT_EQ(before.size(), 1u);
  EXPECT_FALSE(before[0]->isOnScreen());
  EXPECT_TRUE(listedWindows(true, number).empty());
  window->orderFrontRegardless();
  vt::test::windowsJson();
  auto shown = listedWindows(true, number);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0]->isOnScreen());
  EXPECT_EQ(shown[0]->frame(), (os::gfx::Rect{20, 20, 60, 60})) << "global display space";

  // Both are in the byte order of the frames, B, G, R, A; the second is what the desktop shows
  // without a window on it.
  const std::vector<uint8_t> red{0, 0, 255, 255}, desktop{140, 90, 58, 255};
  auto display = headless::makeDisplay(1, os::displays::bounds(1), 0, 0);
  auto config = std::make_shared<StreamConfiguration>();
  config->setShowsCursor(false);
  // The filter is built from the window as listed while shown, and the same list serves again for
  // the third filter.
  auto stream = std::make_shared<Stream>(std::make_shared<ContentFilter>(display, shown), config, nullptr);
  auto output = std::make_shared<Collector>();
  ASSERT_TRUE(stream->addStreamOutput(output, OutputType::Screen, os::dispatch::Queue::serial("test.output"), nullptr));
  Answer started;
  stream->startCapture(started.handler());
  ASSERT_TRUE(started.wait().has_value());
  EXPECT_TRUE(latestShows(*output, 50, 50, desktop)) << "left out from the start";
  EXPECT_EQ(streams()[0]["excludedWindows"], nlohmann::json({number}));

  Answer updated;
  stream->updateContentFilter(std::make_shared<ContentFilter>(display, std::vector<std::shared_ptr<Window>>{}),
                              updated.handler());
  auto error = updated.wait();
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(*error);
  EXPECT_TRUE(latestShows(*output, 50, 50, red)) << "in the frames once the filter names nothing";
  EXPECT_EQ(streams()[0]["excludedWindows"], nlohmann::json::array());

  Answer again;
  stream->updateContentFilter(std::make_shared<ContentFilter>(display, shown), again.handler());
  ASSERT_TRUE(again.wait().has_value());
  EXPECT_TRUE(latestShows(*output, 50, 50, desktop)) << "left out again while running";

  Answer other;
  // The stream was made for display 1, so a filter for display 2 must be answered with an error
  // and not with silence.
  auto elsewhere = headless::makeDisplay(2, os::gfx::Rect{}, 0, 0);
  stream->updateContentFilter(std::make_shared<ContentFilter>(elsewhere, shown), other.handler());
  auto refused = other.wait();
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(*refused) << "a filter of another display";
  Answer stopped;
  stream->stopCapture(stopped.handler());
  ASSERT_TRUE(stopped.wait().has_value());
}

// The view is 80 x 40 pixels and the frame 30 x 7, so the two directions shrink by different
// factors. A row takes 120 bytes, padded to 128.
TEST(Stream, ScalesToTheConfiguredSize) {
  configureScreen(40, 20, 2);
  auto r = start([](StreamConfiguration &c) {
    c.setWidth(30);
    c.setHeight(7);
  });
  ASSERT_TRUE(r.output->waitForFrames(1));
  auto f = r.output->frames()[0];
  EXPECT_EQ(f.width, 30);
  EXPECT_EQ(f.height, 7);
  EXPECT_EQ(f.bytesPerRow, 128);
  // Each target pixel is one source pixel found by whole-number division, with no blending: x = 10
  // reads 10 * 80 / 30 = 26, and y = 3 reads 3 * 40 / 7 = 17.
  for (int64_t y = 0; y < f.height; ++y)
    for (int64_t x = 0; x < f.width; ++x) ASSERT_EQ(pixel(f, x, y), viewPixel(x * 80 / 30, y * 40 / 7)) << x << "," << y;
}

TEST(Stream, SendsOnceAtStartThenOnlyWhenTheCaptureViewChanged) {
  configureScreen(20, 10, 1);
  auto r = start();
  ASSERT_TRUE(r.output->waitForFrames(1));
  expectNoNewFrame(r, 1);
  // Marks the view as changed although its pixels stay the same. That is enough for a frame: what
  // counts is the change, not a comparison of contents.
  headless::Compositor::shared().invalidate();
  ASSERT_TRUE(r.output->waitForFrames(2));
  expectNoNewFrame(r, 2);
}

TEST(Stream, SendsNoFasterThanTheMinimumFrameInterval) {
  configureScreen(20, 10, 1);
  // Taken before the start, so the measured time covers every gap between frames and the limit
  // below cannot come out too small.
  auto begun = Clock::now();
  auto r = start([](StreamConfiguration &c) { c.setMinimumFrameInterval({1, 5}); });
  // A change every 20 ms for a second: faster than the stream may send.
  for (int i = 0; i < 50; ++i) {
    headless::Compositor::shared().invalidate();
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_TRUE(drain(*r.queue));
  auto took = Clock::now() - begun;
  // Sent at least 200 ms apart, all within `took`. (When they arrive tells
  // less: the output's queue may hold one back and hand on the next at once.)
  auto frames = static_cast<int64_t>(r.output->frames().size());
  // The first frame and at least one for the changes; without this a stream that stopped sending
  // would pass the upper limit.
  EXPECT_GE(frames, 2);
  // n frames have n - 1 gaps of at least 200 ms. If all took 1.1 seconds, 1100 / 200 = 5 gaps fit
  // and up to 6 frames are allowed.
  EXPECT_LE(frames - 1, took / 200ms) << "in " << std::chrono::duration<double>(took).count() << " s";
}

TEST(Stream, DropsFramesWhileTheOutputHoldsQueueDepthSamplesAndSendsTheLatestLater) {
  configureScreen(20, 10, 1);
  // With two samples allowed and an output that gives none back, the third change has nowhere to
  // go.
  auto r = start([](StreamConfiguration &c) { c.setQueueDepth(2); }, /*hold=*/true);
  ASSERT_TRUE(r.output->waitForFrames(1));
  headless::Compositor::shared().invalidate();
  ASSERT_TRUE(r.output->waitForFrames(2));
  // Each change finds both buffers held: the stream counts a drop.
  for (int i = 0; i < 5; ++i) {
    // Reads the count before each change and waits for it to grow, so the five changes are handled
    // one by one. Sent together they could be taken as a single change.
    auto dropped = streams()[0]["dropped"].get<int64_t>();
    headless::Compositor::shared().invalidate();
    ASSERT_TRUE(waitUntil([&] { return streams()[0]["dropped"].get<int64_t>() > dropped; })) << i;
  }
  ASSERT_TRUE(drain(*r.queue));
  EXPECT_EQ(r.output->frames().size(), 2u);
  auto s = streams();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["frames"], 2);
  EXPECT_EQ(s[0]["inUse"], 2);
  // The pool may go one buffer beyond the queue depth of 2, but it must not grow with every
  // dropped frame.
  EXPECT_LE(s[0]["pixelBuffers"].get<int64_t>(), 3);
  // No new change is made here. Giving the buffers back must by itself bring the frame that was
  // missed, and only one for all five drops.
  r.output->release();
  EXPECT_TRUE(r.output->waitForFrames(3));
  expectNoNewFrame(r, 3);
}

TEST(Stream, DrawsThePointerAtItsPlaceOnlyWhenAsked) {
  configureScreen(100, 80, 2);
  vtos_cursor_move(50, 40); // pixel (100, 80)
  // Two streams of the same display at the same time: the pointer must show in one without leaking
  // into the other's buffers.
  auto with = start([](StreamConfiguration &c) { c.setShowsCursor(true); });
  auto without = start();
  ASSERT_TRUE(with.output->waitForFrames(1));
  ASSERT_TRUE(without.output->waitForFrames(1));
  auto a = with.output->frames()[0], b = without.output->frames()[0];
  const std::vector<uint8_t> black{0, 0, 0, 255};
  EXPECT_EQ(pixel(a, 104, 100), black);         // inside the arrow, 2 x 10 points below its tip
  EXPECT_EQ(pixel(a, 94, 100), viewPixel(94, 100)); // left of it
  EXPECT_EQ(pixel(a, 5, 5), viewPixel(5, 5));
  EXPECT_EQ(pixel(b, 104, 100), viewPixel(104, 100));
}

// Five frames come from at most two buffers, so some are drawn over a buffer that already holds an
// arrow. The old arrow has to be wiped even though the capture view itself never changed.
TEST(Stream, AMovedPointerLeavesNoTrailInARecycledBuffer) {
  configureScreen(100, 80, 2);
  vtos_cursor_move(10, 10); // pixel (20, 20)
  auto r = start([](StreamConfiguration &c) { c.setShowsCursor(true); });
  ASSERT_TRUE(r.output->waitForFrames(1));
  const std::vector<uint8_t> black{0, 0, 0, 255};
  for (int i = 1; i <= 4; ++i) {
    // In points; round 1 moves to (30, 20), which is pixel (60, 40) at scale 2, and the test then
    // looks for black at (64, 60), inside the arrow.
    double x = 10 + 20 * i;
    vtos_cursor_move(x, 10 + 10 * i);
    ASSERT_TRUE(r.output->waitForFrames(static_cast<size_t>(i) + 1));
    auto f = r.output->frames().back();
    EXPECT_EQ(pixel(f, static_cast<int64_t>(x * 2) + 4, (10 + 10 * i) * 2 + 20), black) << i;
    // Compares everything left of the new arrow, less 4 pixels beside its tip. The pointer moves
    // to the right each time, so the earlier tips lie in this part.
    for (int64_t y = 0; y < f.height; ++y)
      for (int64_t px = 0; px < static_cast<int64_t>(x * 2) - 4; ++px)
        ASSERT_EQ(pixel(f, px, y), viewPixel(px, y)) << "frame " << i << " at " << px << "," << y;
  }
  // Without this limit a stream that took a new buffer for each frame would pass without ever
  // reusing one.
  EXPECT_LE(streams()[0]["pixelBuffers"].get<int64_t>(), 2);
}

TEST(Stream, APointerMoveIsAChangeOnlyForStreamsThatShowItOnTheirDisplay) {
  configureScreen(100, 80, 1);
  vtos_cursor_move(10, 10);
  auto with = start([](StreamConfiguration &c) { c.setShowsCursor(true); });
  auto without = start();
  ASSERT_TRUE(with.output->waitForFrames(1));
  ASSERT_TRUE(without.output->waitForFrames(1));
  vtos_cursor_move(30, 20);
  EXPECT_TRUE(with.output->waitForFrames(2));
  // Leaving is a change too: one more frame is needed to take the arrow away.
  vtos_cursor_move(5000, 5000); // off this display: the arrow leaves it
  EXPECT_TRUE(with.output->waitForFrames(3));
  vtos_cursor_move(6000, 6000); // elsewhere to elsewhere
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_TRUE(drain(*with.queue));
  // Both queues are drained before counting, so that a wrongly sent frame could not arrive after
  // the check.
  ASSERT_TRUE(drain(*without.queue));
  EXPECT_EQ(with.output->frames().size(), 3u);
  EXPECT_EQ(without.output->frames().size(), 1u);
}

TEST(Stream, CompletionHandlersRunOnTheFrameworksQueueAndAStoppedStreamSendsNothing) {
  configureScreen(20, 10, 1);
  auto stream = makeStream();
  auto output = std::make_shared<Collector>();
  auto queue = os::dispatch::Queue::serial("test.output");
  ASSERT_TRUE(stream->addStreamOutput(output, OutputType::Screen, queue, nullptr));
  Answer started, stopped, again;
  stream->startCapture(started.handler());
  ASSERT_TRUE(started.wait().has_value());
  // The start has been answered by now, so the recorded thread is a real one and differs from the
  // caller's.
  EXPECT_NE(started.thread(), std::this_thread::get_id());
  ASSERT_TRUE(output->waitForFrames(1));
  EXPECT_EQ(streams().size(), 1u);
  stream->stopCapture(stopped.handler());
  auto error = stopped.wait();
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(*error);
  EXPECT_NE(stopped.thread(), std::this_thread::get_id());
  // No waiting here: by the time the stop is answered, the stream must already be off the list.
  EXPECT_EQ(streams().size(), 0u);
  headless::Compositor::shared().invalidate();
  // No stream runs, so what could still come is already on the output's queue.
  ASSERT_TRUE(drain(*queue));
  EXPECT_EQ(output->frames().size(), 1u);
  // Stopping a stream that no longer runs is answered with an error, not ignored.
  stream->stopCapture(again.handler());
  auto notRunning = again.wait();
  ASSERT_TRUE(notRunning.has_value());
  EXPECT_TRUE(*notRunning);
}

TEST(Stream, ReleasingARunningStreamEndsItsCapture) {
  configureScreen(20, 10, 1);
  auto r = start();
  ASSERT_TRUE(r.output->waitForFrames(1));
  // The test's reference goes without a stopCapture. The end may take a moment, hence the polling
  // in the next line.
  r.stream.reset();
  EXPECT_TRUE(waitUntil([] { return streams().empty(); }));
}

// Keeps the code of the last error; 0 means that none came. The callback and the polling test both
// take the mutex.
class Delegate : public StreamDelegate {
public:
  void didStopWithError(Stream &, const Error &error) override {
    std::lock_guard lock(mutex);
    code = error.code;
  }
  std::mutex mutex;
  int64_t code = 0;
};

TEST(Stream, LosingItsDisplayStopsTheStreamAndTellsTheDelegate) {
  configureScreen(20, 10, 1);
  auto delegate = std::make_shared<Delegate>();
  // No output is added: the delegate has to be told even when nobody receives frames.
  auto stream = makeStream({}, delegate);
  Answer started;
  stream->startCapture(started.handler());
  ASSERT_TRUE(started.wait().has_value());
  // The new configuration knows display 2 only, so the display of the running stream is gone.
  vt::test::configure(R"({"screens": [{"displayID": 2, "bounds": [0, 0, 20, 10]}]})");
  EXPECT_TRUE(waitUntil([&] {
    std::lock_guard lock(delegate->mutex);
    return delegate->code != 0;
  }));
  // Checked without waiting: when the delegate hears of the error, the stream no longer counts as
  // running.
  EXPECT_TRUE(streams().empty());
}

TEST(Stream, RefusesOutputsAndConfigurationsItCannotServe) {
  configureScreen(20, 10, 1);
  auto stream = makeStream();
  std::shared_ptr<Error> error;
  EXPECT_FALSE(stream->addStreamOutput(std::make_shared<Collector>(), OutputType::Audio,
                                       os::dispatch::Queue::serial("test.output"), &error));
  EXPECT_TRUE(error);
  // Each entry spoils one setting of an otherwise good configuration. Queue depths of 0 and 9 lie
  // outside what a stream accepts.
  const std::function<void(StreamConfiguration &)> bad[] = {
      [](StreamConfiguration &c) { c.setPixelFormat(0x34323076); },
      [](StreamConfiguration &c) { c.setQueueDepth(0); },
      [](StreamConfiguration &c) { c.setQueueDepth(9); },
      [](StreamConfiguration &c) { c.setWidth(-1); },
  };
  for (size_t i = 0; i < std::size(bad); ++i) {
    Answer answer;
    // The setters take any value and the refusal comes with the start. The stream is a temporary
    // that is gone after this statement, yet its answer must still arrive.
    makeStream(bad[i])->startCapture(answer.handler());
    auto e = answer.wait();
    ASSERT_TRUE(e.has_value()) << i;
    EXPECT_TRUE(*e) << i;
  }
}

// A small picture of one colour in the temporary folder, gone with the fixture.
struct Picture {
  // Declared before `file`, because members are initialized in this order and the path is made
  // from the folder.
  vt::test::TempDir dir;
  std::filesystem::path file;
  std::vector<uint8_t> bgra;
  // The colour is given as r, g, b but kept as B, G, R, A, so it compares directly with pixel().
  Picture(const char *name, uint8_t r, uint8_t g, uint8_t b) : file(dir.file(name)), bgra{b, g, r, 255} {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 8 * 8; ++i) pixels.insert(pixels.end(), bgra.begin(), bgra.end());
    // 64 pixels of 4 bytes each; 32 is the length of a row, 8 * 4.
    EXPECT_TRUE(headless::writePNG(file.string(), 8, 8, 32, pixels.data()));
  }
};

std::string screenWith(int width, int height, const Picture &picture) {
  // The path goes into the JSON as it is, so it must hold no quotation marks or backslashes.
  return R"({"screens": [{"displayID": 1, "bounds": [0, 0, )" + std::to_string(width) + ", " +
         std::to_string(height) + R"(], "scale": 1, "desktopPicture": ")" + picture.file.string() + R"("}]})";
}

// Waits until the last frame satisfies `ok`.
bool waitForLast(Collector &output, const std::function<bool(const Collector::Got &)> &ok, double seconds = 3) {
  // Calls `ok` with the newest frame only, and never before there is one. A frame can follow right
  // after, so callers that fetch the last frame again rely on nothing changing in between.
  return waitUntil(
      [&] {
        auto frames = output.frames();
        return !frames.empty() && ok(frames.back());
      },
      seconds);
}

// A stream without a size of its own follows its display: after each
// reconfiguration, while other threads compose the same view, the frames
// that follow have the new size and show the new picture.
TEST(Stream, AfterAReconfigurationTheFramesHaveTheNewSizeAndContent) {
  Picture red("vt-stream-red.png", 255, 0, 0), green("vt-stream-green.png", 0, 255, 0);
  vt::test::configure(screenWith(64, 32, red));
  auto r = start();
  ASSERT_TRUE(r.output->waitForFrames(1));
  // What the other threads were handed: serial and size.
  struct Seen {
    uint64_t serial;
    int64_t width, height;
  };
  std::atomic<bool> stop{false};
  // Sized before the threads start and never resized, so each thread's reference to its own list
  // stays valid. The lists are read only after the joins and need no lock.
  std::vector<std::vector<Seen>> seen(2);
  std::vector<std::thread> composers;
  for (auto &list : seen)
    composers.emplace_back([&stop, &list] {
      while (!stop) {
        auto image = headless::Compositor::shared().image(1, headless::ViewKind::Capture);
        // Notes an image only when its serial differs from the one before, so a fast loop does not
        // fill the list with repeats.
        if (list.empty() || list.back().serial != image->serial)
          list.push_back({image->serial, image->width, image->height});
      }
    });
  std::map<uint64_t, std::pair<int64_t, int64_t>> sizeOfSerial; // only this thread configures
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // Even rounds show green at 384 x 320 and odd ones red at 512 x 256, so size and picture
    // change together every time and a mix of both would be noticed.
    const Picture &picture = round % 2 ? red : green;
    int width = round % 2 ? 512 : 384, height = round % 2 ? 256 : 320;
    vt::test::configure(screenWith(width, height, picture));
    // No other thread configures, so the serial read right after belongs to this size.
    sizeOfSerial[headless::Compositor::shared().serial(1, headless::ViewKind::Capture)] = {width, height};
    // Expectations and not assertions inside this loop: an early return would destroy threads that
    // were not joined, which ends the whole program.
    EXPECT_TRUE(waitForLast(*r.output, [&](const Collector::Got &f) { return f.width == width && f.height == height; }));
    auto f = r.output->frames().back();
    // Rounds up to a multiple of 64; 384 * 4 = 1536 and 512 * 4 = 2048 are multiples already and
    // stay as they are.
    EXPECT_EQ(f.bytesPerRow, (width * 4 + 63) / 64 * 64);
    // The far corner is the part that a leftover of a smaller size would fail to cover.
    EXPECT_EQ(pixel(f, width - 1, height - 1), picture.bgra);
  }
  stop = true;
  for (auto &t : composers) t.join();
  for (const auto &list : seen) {
    for (const auto &image : list) {
      auto it = sizeOfSerial.find(image.serial);
      // Serials this thread did not note, such as that of the first configuration, have no known
      // size to compare with.
      if (it == sizeOfSerial.end()) continue;
      EXPECT_EQ(std::make_pair(image.width, image.height), it->second) << "serial " << image.serial;
    }
  }
}

// The desktop picture flips 5 to 25 times while another thread composes the
// same capture view; once it stops and the pointer moves, the stream's frame
// and the control API show the last picture, in every round.
TEST(Stream, APictureChangedWhileItsViewIsComposedIsNeverLost) {
  Picture red("vt-flip-red.png", 255, 0, 0), green("vt-flip-green.png", 0, 255, 0);
  vt::test::configure(screenWith(320, 160, red));
  vt::test::runHost([&] {
    vtos_cursor_move(40, 16);
    auto r = start([](StreamConfiguration &c) { c.setShowsCursor(true); });
    ASSERT_TRUE(r.output->waitForFrames(1));
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
      readers.emplace_back([&] {
        // Each reader has a buffer of its own with room for the full 320 x 160 view at 4 bytes a
        // pixel.
        std::vector<uint8_t> pixels(320 * 160 * 4);
        int32_t w, h;
        while (!stop) vtos_read_pixels(0, 1, pixels.data(), static_cast<int64_t>(pixels.size()), &w, &h);
      });
    const Picture *last = &red;
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(round);
      // The counts go round 5, 12 and 19: round 4 gives 5 + 28 % 21 = 12. After an odd count the
      // picture differs from the last round's, after an even one it is the same again.
      int flips = 5 + (round * 7) % 21;
      for (int i = 0; i < flips; ++i) {
        // `last` lives outside the rounds, so the alternation carries on and every configuration
        // really changes the picture.
        last = last == &red ? &green : &red;
        vt::test::configure(screenWith(320, 160, *last));
      }
      // The pointer stays between x = 40 and 49, well away from the pixel (2, 2) that is checked.
      vtos_cursor_move(40 + round % 10, 16);
      EXPECT_TRUE(waitForLast(*r.output, [&](const Collector::Got &f) { return pixel(f, 2, 2) == last->bgra; }));
      std::vector<uint8_t> shown(320 * 160 * 4);
      int32_t w, h;
      ASSERT_EQ(vtos_read_pixels(0, 1, shown.data(), static_cast<int64_t>(shown.size()), &w, &h), 0);
      // These rows have no padding, so pixel (2, 2) starts at (2 * 320 + 2) * 4 = 2568. It is
      // compared apart from the stream, as the two could go wrong separately.
      EXPECT_TRUE(std::equal(last->bgra.begin(), last->bgra.end(), shown.begin() + (2 * 320 + 2) * 4));
    }
    stop = true;
    for (auto &t : readers) t.join();
  });
}

// A window as the window server publishes it: one colour, opaque tiles, at
// scale 1.
headless::WindowSnapshot flatWindow(os::gfx::Rect frame, std::vector<uint8_t> bgra) {
  auto surface = std::make_shared<headless::Surface>();
  const int64_t T = headless::Band::rows;
  surface->width = static_cast<int64_t>(frame.width());
  surface->height = static_cast<int64_t>(frame.height());
  // Rounded up, so a strip narrower than a tile still gets a column; the rows are counted the same
  // way.
  surface->columns = (surface->width + T - 1) / T;
  surface->rows = (surface->height + T - 1) / T;
  auto pixels = std::make_shared<std::vector<uint8_t>>();
  // Pixels for one band only: the surface's width by T rows. All rows look alike, so one band can
  // stand for every part of the window.
  for (int64_t i = 0; i < surface->width * T; ++i) pixels->insert(pixels->end(), bgra.begin(), bgra.end());
  auto band = std::make_shared<headless::Band>();
  band->pixels = pixels->data();
  band->stride = surface->width * 4;
  // `pixels` above is a bare pointer, so the band has to keep the vector alive along with it.
  band->memory = pixels;
  band->opaque.assign(static_cast<size_t>(surface->columns), 1);
  // The same band repeated. The last one may reach below the surface when the height is not a
  // multiple of T.
  surface->bands.assign(static_cast<size_t>(surface->rows), band);
  headless::WindowSnapshot w;
  // A fixed number, so a scene should hold no more than one window made here.
  w.window = 1;
  w.frame = frame;
  w.opaque = true;
  w.surface = surface;
  return w;
}

// Publishes one window at `frame`, damaging where it was and where it is.
void showWindowAt(os::gfx::Rect frame, os::gfx::Rect before, std::vector<uint8_t> bgra) {
  // The new scene replaces the old one completely, so the window is moved by publishing it again
  // elsewhere.
  auto scene = std::make_shared<headless::Scene>();
  scene->windows.push_back(flatWindow(frame, std::move(bgra)));
  // Streams redraw just the damaged parts of a reused buffer. Without `before` in the list, the
  // old place would stay red there.
  headless::Compositor::shared().publish(scene, {{before, true}, {frame, true}});
}

bool waitUntilNoneInUse() {
  // Needs a running stream, as it reads the first entry. At 0 the last buffer is back in the pool,
  // so the next frame can reuse it instead of taking a second.
  return waitUntil([] { return streams()[0]["inUse"] == 0; }, 3);
}

const std::vector<uint8_t> kRed{0, 0, 255, 255}, kDesktop{140, 90, 58, 255};

// Shows which bytes a frame writes by spoiling some of them: a mark left in the buffer survives a
// small change and goes with a full one.
TEST(Stream, ARecycledBufferTakesInOnlyWhatChanged) {
  configureScreen(64, 32, 1);
  showWindowAt({0, 0, 16, 16}, {0, 0, 64, 32}, kRed);
  // A mark far from every change, written into the buffer after each frame.
  const std::vector<uint8_t> mark{1, 2, 3, 4};
  auto r = start({}, false, [&](PixelBuffer &image) {
    image.lockBaseAddress(0);
    // Pixel (60, 30). With rows of 64 * 4 = 256 bytes that is 30 * 256 + 240 = 7920 bytes in,
    // outside both window places.
    std::memcpy(static_cast<uint8_t *>(image.baseAddress()) + 30 * image.bytesPerRow() + 60 * 4, mark.data(), 4);
    image.unlockBaseAddress(0);
  });
  ASSERT_TRUE(r.output->waitForFrames(1));
  // Before the next change the buffer must be back, or the stream would use another one and the
  // mark would not be in it.
  ASSERT_TRUE(waitUntilNoneInUse());
  showWindowAt({20, 0, 16, 16}, {0, 0, 16, 16}, kRed);
  ASSERT_TRUE(r.output->waitForFrames(2));
  auto f = r.output->frames().back();
  EXPECT_EQ(pixel(f, 24, 8), kRed);
  EXPECT_EQ(pixel(f, 4, 8), kDesktop);
  EXPECT_EQ(pixel(f, 60, 30), mark) << "copied where nothing changed";
  // One buffer in all, so the second frame was certainly written into the marked one.
  EXPECT_EQ(streams()[0]["pixelBuffers"], 1);
  // A change of everything: all of it is copied.
  ASSERT_TRUE(waitUntilNoneInUse());
  headless::Compositor::shared().invalidate();
  ASSERT_TRUE(r.output->waitForFrames(3));
  EXPECT_EQ(pixel(r.output->frames().back(), 60, 30), kDesktop);
}

// A stream's pool buffers are its frames: the compositor composes into them,
// and no view of the compositor's own is made (nor copied) for it.
TEST(Stream, ComposesIntoItsOwnBuffersAndMapsNoViewBesides) {
  configureScreen(64, 32, 1);
  showWindowAt({0, 0, 16, 16}, {0, 0, 64, 32}, kRed);
  // Measured before the stream exists, so the difference at the end is what the stream caused.
  const int64_t before = headless::FrameMemory::mappedBytes();
  auto r = start();
  ASSERT_TRUE(r.output->waitForFrames(1));
  showWindowAt({20, 0, 16, 16}, {0, 0, 16, 16}, kRed);
  ASSERT_TRUE(r.output->waitForFrames(2));
  ASSERT_TRUE(waitUntilIdle());
  auto f = r.output->frames().back();
  EXPECT_EQ(pixel(f, 24, 8), kRed);
  EXPECT_EQ(pixel(f, 4, 8), kDesktop);
  auto s = streams()[0];
  // A buffer takes 256 * 32 = 8192 bytes. The growth must equal the pool exactly; one further view
  // of the compositor's would break the sum.
  EXPECT_EQ(headless::FrameMemory::mappedBytes() - before,
            s["pixelBuffers"].get<int64_t>() * s["bytesPerRow"].get<int64_t>() * 32);
}

// Buffers that the output held for a while come back behind by several
// changes; each frame still shows the window only where it is now.
TEST(Stream, FramesFromBuffersThatCameBackLateLeaveNoTrail) {
  configureScreen(100, 20, 1);
  os::gfx::Rect at{0, 2, 8, 8};
  showWindowAt(at, {0, 0, 100, 20}, kRed);
  auto r = start([](StreamConfiguration &c) { c.setQueueDepth(3); }, /*hold=*/true);
  ASSERT_TRUE(r.output->waitForFrames(1));
  for (int step = 1; step <= 10; ++step) {
    SCOPED_TRACE(step);
    // Buffers come back on even steps only, several at a time, so those reused have missed more
    // than one move of the window.
    if (step % 2 == 0) r.output->release();
    // Each step moves by the window's full width, so places never overlap: step 3 covers x from 24
    // to 32 and is checked at 28.
    os::gfx::Rect next{8.0 * step, 2, 8, 8};
    showWindowAt(next, at, kRed);
    at = next;
    // Held buffers may keep the stream from sending until some come back.
    ASSERT_TRUE(waitForLast(*r.output, [&](const Collector::Got &f) { return pixel(f, 8 * step + 4, 6) == kRed; }) ||
                (r.output->release(), waitForLast(*r.output, [&](const Collector::Got &f) {
                   // The second try comes after a release, for the case where held buffers had
                   // blocked the frame.
                   return pixel(f, 8 * step + 4, 6) == kRed;
                 })));
    auto f = r.output->frames().back();
    // At step 3 this checks x = 4, 12 and 20, the middles of all former places.
    for (int earlier = 0; earlier < step; ++earlier) EXPECT_EQ(pixel(f, 8 * earlier + 4, 6), kDesktop) << earlier;
  }
}

// A screen too large for the memory there is: the stream skips its frames
// and goes on once the screen fits again.
TEST(Stream, AScreenTooLargeForMemorySkipsFramesAndTheStreamGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve address space of their own";
#else
  configureScreen(64, 32, 1);
  auto r = start();
  // One small frame is through before memory is limited, so the stream is known to work.
  ASSERT_TRUE(r.output->waitForFrames(1));
  // Room for a few hundred megabytes more than the process maps now.
  long pages = 0;
  if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
    // The first number in statm is the size of the process's address space in pages.
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  ASSERT_GT(pages, 0);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  rlimit tight = before;
  // Allows 384 MiB, about 403 million bytes, on top of what is mapped, which is less than the 576
  // million of a single large frame. Only the soft limit changes, so it can be raised again
  // afterwards.
  tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (384u << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  configureScreen(12000, 12000, 1); // 576 MB a frame
  bool skipped = waitUntil([] {
    // One snapshot for all three conditions: the stream still runs, has dropped a frame and has
    // nothing left to do.
    auto s = streams();
    return s.size() == 1 && s[0]["dropped"].get<int64_t>() >= 1 && s[0]["idle"] == true;
  });
  // Results are gathered under the limit and judged after it is lifted, so that a failed check
  // cannot leave the rest of the tests short of memory.
  bool drained = drain(*r.queue);
  size_t sent = r.output->frames().size();
  auto s = streams();
  ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
  EXPECT_TRUE(skipped) << "the frame was never tried";
  EXPECT_TRUE(drained);
  EXPECT_EQ(sent, 1u);
  ASSERT_EQ(s.size(), 1u) << "the stream still runs";
  EXPECT_GE(s[0]["dropped"].get<int64_t>(), 1);
  configureScreen(48, 40, 1);
  // The stream was never restarted, so this frame shows that it recovered by itself.
  EXPECT_TRUE(waitForLast(*r.output, [](const Collector::Got &f) { return f.width == 48 && f.height == 40; }));
#endif
}

// Faults

TEST(StreamFaults, RefuseOutput) {
  configureScreen(20, 10, 1);
  ASSERT_EQ(vtos_fault("stream.refuseOutput", 1, 0), 0);
  std::shared_ptr<Error> error;
  EXPECT_FALSE(makeStream()->addStreamOutput(std::make_shared<Collector>(), OutputType::Screen,
                                             os::dispatch::Queue::serial("test.output"), &error));
  // Stops here when no error was set, because the next line reads it.
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->description().empty());
}

TEST(StreamFaults, StartErrorAtOnceOrLateAndTheStreamSendsNothing) {
  configureScreen(20, 10, 1);
  // The fault's last argument delays the error: once it comes at once, once after 0.4 seconds.
  for (double seconds : {0.0, 0.4}) {
    ASSERT_EQ(vtos_fault("stream.startError", 1, seconds), 0);
    auto stream = makeStream();
    auto output = std::make_shared<Collector>();
    auto queue = os::dispatch::Queue::serial("o");
    ASSERT_TRUE(stream->addStreamOutput(output, OutputType::Screen, queue, nullptr));
    Answer answer;
    auto begun = Clock::now();
    stream->startCapture(answer.handler());
    auto error = answer.wait();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(*error);
    // Allows 5 percent for differences in timing, so the late error must take at least 0.38
    // seconds.
    EXPECT_GE(Clock::now() - begun, std::chrono::duration<double>(seconds * 0.95));
    // No stream runs, so what could still come is already on the output's queue.
    EXPECT_TRUE(streams().empty());
    ASSERT_TRUE(drain(*queue));
    // all() and not frames(), so that an invalid or imageless sample would count against it too.
    EXPECT_TRUE(output->all().empty());
  }
}

TEST(StreamFaults, StartSilentNeverAnswersNorSends) {
  configureScreen(20, 10, 1);
  ASSERT_EQ(vtos_fault("stream.startSilent", 1, 0), 0);
  auto stream = makeStream();
  auto output = std::make_shared<Collector>();
  ASSERT_TRUE(stream->addStreamOutput(output, OutputType::Screen, os::dispatch::Queue::serial("o"), nullptr));
  Answer answer;
  stream->startCapture(answer.handler());
  // Silence can only be shown for a limited time; half a second without an answer is taken as
  // enough.
  EXPECT_FALSE(answer.wait(0.5).has_value());
  EXPECT_TRUE(output->all().empty());
}

TEST(StreamFaults, StopSilentNeverAnswersButTheStreamStops) {
  configureScreen(20, 10, 1);
  auto r = start();
  ASSERT_TRUE(r.output->waitForFrames(1));
  ASSERT_EQ(vtos_fault("stream.stopSilent", 1, 0), 0);
  Answer answer;
  r.stream->stopCapture(answer.handler());
  EXPECT_FALSE(answer.wait(0.5).has_value());
  headless::Compositor::shared().invalidate();
  // With no answer to wait for, the list of streams is the only sign that the stop took effect.
  EXPECT_TRUE(waitUntil([] { return streams().empty(); }));
  ASSERT_TRUE(drain(*r.queue));
  EXPECT_EQ(r.output->frames().size(), 1u);
}

TEST(StreamFaults, UpdateSilentNeverAnswersButTheFilterIsTaken) {
  configureScreen(20, 10, 1);
  auto window = os::Window::create({2, 2, 6, 6}, os::WindowStyle::Borderless, os::BackingStore::Buffered, false);
  int64_t number = window->windowNumber();
  // The window is never shown, so it is listed only because hidden windows are asked for as well.
  auto listed = listedWindows(false, number);
  ASSERT_EQ(listed.size(), 1u);
  auto r = start();
  ASSERT_TRUE(r.output->waitForFrames(1));
  ASSERT_EQ(vtos_fault("stream.updateSilent", 1, 0), 0);
  Answer answer;
  auto display = headless::makeDisplay(1, os::displays::bounds(1), 0, 0);
  r.stream->updateContentFilter(std::make_shared<ContentFilter>(display, listed), answer.handler());
  EXPECT_FALSE(answer.wait(0.5).has_value());
  // Polls the stream's state, since the handler will not tell when the new filter is in place.
  EXPECT_TRUE(waitUntil([&] { return streams()[0]["excludedWindows"] == nlohmann::json({number}); }));
  Answer stopped;
  r.stream->stopCapture(stopped.handler());
  // The silence was for the update alone: the same stream still answers a stop.
  EXPECT_TRUE(stopped.wait().has_value());
}

TEST(StreamFaults, UnusableSamplesComeWithEachFrame) {
  configureScreen(20, 10, 1);
  for (const char *fault : {"stream.audio", "stream.invalid", "stream.noImage"}) ASSERT_EQ(vtos_fault(fault, 1, 0), 0);
  auto r = start();
  ASSERT_TRUE(r.output->waitForFrames(1));
  // waitForFrames counts the good frame only. Idle and drained together make sure that the
  // unusable samples have arrived too, whatever their order.
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_TRUE(drain(*r.queue));
  int audio = 0, invalid = 0, noImage = 0;
  for (const auto &g : r.output->all()) {
    // The type is tested first and validity next, so each sample is counted once even if it is
    // unusable in more than one way.
    if (g.type == OutputType::Audio) ++audio;
    else if (!g.valid) ++invalid;
    else if (!g.hasImage) ++noImage;
  }
  // One good frame was sent, so there is exactly one of each kind.
  EXPECT_EQ(audio, 1);
  EXPECT_EQ(invalid, 1);
  EXPECT_EQ(noImage, 1);
}

} // namespace
