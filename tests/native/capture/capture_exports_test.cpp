// The capture exports: start, poll and stop on the headless desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "VtNative.h"
#include "capture/Grabber.h"
#include "composition/compositor.h"
#include "support/host.h"
#include "support/tempdir.h"
#include "vtos.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// These tests drive the capture exports against a desktop described in JSON and check return
// codes, reported sizes and the bytes written. A test configures the screens, starts a capture and
// then polls repeatedly, because frames arrive some time after the start has returned. The capture
// belongs to the process rather than to a test object, so one Poll can keep reading across stops
// and restarts. Buffers and out-parameters are filled beforehand with marker values such as 0x5a
// and -7, which shows whether a call wrote to them. Faults armed on the desktop make streams fail,
// stay silent or end by themselves.
constexpr uint8_t kUntouched = 0x5a;

// Takes the size in points; frames have that size times the scale, so 8 x 4 at scale 2 is captured
// as 16 x 8 pixels. std::to_string prints 4 as 4.000000, which JSON accepts as a number.
void configureScreen(double w, double h, double scale) {
  vt::test::configure("{\"screens\": [{\"displayID\": 1, \"bounds\": [0, 0, " + std::to_string(w) + ", " +
                      std::to_string(h) + "], \"scale\": " + std::to_string(scale) + "}]}");
}

struct Poll {
  std::vector<uint8_t> buffer;
  // No export is expected to give these values, so a -7 left after a call means that it did not
  // write the size.
  int32_t width = -7, height = -7, result = 99;

  explicit Poll(size_t size) : buffer(size, kUntouched) {}
  // The capacity is passed apart from the real buffer size, so a test can claim less room than
  // there is and then look at the bytes beyond. A claim above buffer.size() would let the export
  // write out of bounds.
  int32_t operator()(int32_t capacity) {
    result = vt_capture_frame(buffer.data(), capacity, &width, &height);
    return result;
  }
  int32_t operator()() { return (*this)(static_cast<int32_t>(buffer.size())); }
  // Polls until a frame is copied or the deadline passes.
  int32_t untilFrame(int32_t capacity, double seconds = 5) {
    // At least one poll is made, however short the time. On timeout the last code is returned, so
    // a failed check shows whether there was no frame (-2), nothing new (0) or too little room
    // (-1).
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while ((*this)(capacity) != 1 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return result;
  }
  bool untouched(size_t from = 0) const {
    for (size_t i = from; i < buffer.size(); ++i)
      if (buffer[i] != kUntouched) return false;
    return true;
  }
};

struct Started {
  int32_t result = 99, width = -7, height = -7;
};

Started start(int32_t display, int32_t showCursor) {
  Started s;
  s.result = vt_capture_start(display, showCursor, &s.width, &s.height);
  return s;
}

// Counts streams as the desktop sees them, which includes those of replaced captures whose stop
// has not finished yet.
size_t runningStreams() { return vt::test::stateJson()["streams"].size(); }

// The returned shared_ptr keeps the grabber alive after it is replaced, so tests can still read
// its state. The lock covers only the fetching of the pointer.
std::shared_ptr<vt::Grabber> current() {
  std::lock_guard lock(vt::grabberLock());
  return vt::currentGrabber();
}

TEST(CaptureFrame, CopiesANewFrameOnceThenReportsNothingNew) {
  configureScreen(4, 2, 1);
  auto s = start(0, 0);
  ASSERT_EQ(s.result, 0);
  EXPECT_EQ(s.width, 4);
  EXPECT_EQ(s.height, 2);
  // A 4 x 2 frame takes 4 * 2 * 4 = 32 bytes; the other 8 are guard bytes that must keep their
  // marker.
  Poll poll(40);
  ASSERT_EQ(poll.untilFrame(32), 1);
  EXPECT_EQ(poll.width, 4);
  EXPECT_EQ(poll.height, 2);
  // Alpha is the fourth byte of each pixel, so the loop reads bytes 3, 7 and so on up to 31.
  for (size_t i = 3; i < 32; i += 4) EXPECT_EQ(poll.buffer[i], 0xff) << "alpha of pixel " << i / 4;
  EXPECT_TRUE(poll.untouched(32)) << "bytes after the frame were written";
  // Without the refill, a second copy of the same picture would look just like no copy at all.
  std::fill(poll.buffer.begin(), poll.buffer.end(), kUntouched);
  EXPECT_EQ(poll(32), 0);
  EXPECT_TRUE(poll.untouched());
  EXPECT_EQ(poll.width, 4);
}

TEST(CaptureFrame, ABufferTooSmallLeavesTheFrameUnconsumed) {
  configureScreen(4, 2, 1);
  ASSERT_EQ(start(0, 0).result, 0);
  Poll poll(32);
  // Waits for the first frame with one byte too few: the code changes from -2 to -1 once a frame
  // exists, and the frame stays unconsumed for the checks below.
  auto deadline = Clock::now() + 5s;
  while (poll(31) == -2 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // Zero and negative capacities count as too small; INT_MIN would become a huge size if it were
  // converted to unsigned before the comparison. The frame size is still reported, so a caller can
  // allocate the right buffer and poll again.
  for (int32_t capacity : {31, 1, 0, -1, INT_MIN}) {
    poll.width = poll.height = -7;
    EXPECT_EQ(poll(capacity), -1) << capacity;
    EXPECT_EQ(poll.width, 4) << capacity;
    EXPECT_EQ(poll.height, 2) << capacity;
    EXPECT_TRUE(poll.untouched()) << capacity;
  }
  // Gives 1 only if none of the refused polls above consumed the frame.
  EXPECT_EQ(poll(32), 1);
  EXPECT_EQ(poll(32), 0);
  // Once consumed, a small buffer is still refused as too small, not told
  // that nothing is new.
  std::fill(poll.buffer.begin(), poll.buffer.end(), kUntouched);
  for (int32_t capacity : {31, 0, -1}) {
    poll.width = poll.height = -7;
    EXPECT_EQ(poll(capacity), -1) << capacity;
    EXPECT_EQ(poll.width, 4) << capacity;
    EXPECT_EQ(poll.height, 2) << capacity;
  }
  EXPECT_TRUE(poll.untouched());
  EXPECT_EQ(poll(32), 0);
}

TEST(CaptureFrame, WithoutAFrameGivesMinus2AndWritesNothing) {
  configureScreen(4, 2, 1);
  Poll poll(64);
  EXPECT_EQ(poll(), -2) << "before any start";
  EXPECT_EQ(poll.width, -7);

  ASSERT_EQ(start(0, 0).result, 0);
  ASSERT_EQ(poll.untilFrame(64), 1);
  vt_capture_stop();
  std::fill(poll.buffer.begin(), poll.buffer.end(), kUntouched);
  poll.width = poll.height = -7;
  EXPECT_EQ(poll(), -2) << "after a stop";
  EXPECT_EQ(poll.width, -7);
  EXPECT_EQ(poll.height, -7);
  EXPECT_TRUE(poll.untouched());

  ASSERT_EQ(vtos_fault("stream.startSilent", 1, 0), 0); // a stream that never sends
  // The start succeeds though no frame will come, so success does not promise a frame. The -2
  // below also shows that the frame of the earlier capture is not handed out again.
  ASSERT_EQ(start(0, 0).result, 0);
  EXPECT_EQ(poll(), -2) << "before the first frame";
  EXPECT_EQ(poll.width, -7);
  EXPECT_TRUE(poll.untouched());
}

TEST(CaptureStart, AnIndexOutsideTheRegistryCapturesEntryZero) {
  configureScreen(8, 4, 2);
  // Covers an index past the end and a negative one. The second round starts while the first
  // capture still runs and so replaces it.
  for (int32_t index : {5, -1}) {
    auto s = start(index, 0);
    EXPECT_EQ(s.result, 0) << index;
    EXPECT_EQ(s.width, 16) << index;
    EXPECT_EQ(s.height, 8) << index;
    Poll poll(16 * 8 * 4);
    EXPECT_EQ(poll.untilFrame(16 * 8 * 4), 1) << index;
    EXPECT_EQ(poll.width, 16) << index;
  }
}

TEST(CaptureStart, CapturesTheDisplayAtTheIndexGiven) {
  // The framework lists the second display first; the registry puts it at 1.
  vt::test::configure(R"({"screens": [{"displayID": 7, "bounds": [40, 0, 24, 16], "scale": 1},
                                      {"displayID": 3, "bounds": [0, 0, 40, 30], "scale": 2}]})");
  struct Case {
    int32_t index;
    uint32_t displayID;
    int32_t width, height;
  };
  for (const Case c : {Case{1, 7, 24, 16}, Case{0, 3, 80, 60}}) {
    SCOPED_TRACE(c.index);
    auto s = start(c.index, 0);
    ASSERT_EQ(s.result, 0);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    // Sized for the larger case, 80 x 60; the 24 x 16 frame needs only 1536 of these 19200 bytes.
    Poll poll(80 * 60 * 4);
    ASSERT_EQ(poll.untilFrame(80 * 60 * 4), 1);
    EXPECT_EQ(poll.width, c.width);
    EXPECT_EQ(poll.height, c.height);
    auto streams = vt::test::stateJson()["streams"];
    bool found = false;
    // Searches by display because the stream replaced in the second round may still be listed
    // beside the new one.
    for (const auto &stream : streams)
      if (stream["displayID"] == c.displayID) {
        found = true;
        EXPECT_EQ(stream["width"], c.width);
        EXPECT_EQ(stream["height"], c.height);
      }
    EXPECT_TRUE(found) << "no stream of display " << c.displayID << " in " << streams.dump();
  }
}

TEST(CaptureStart, WithoutAnyDisplayGivesMinus1AndWritesNothing) {
  // The screen itself is not removed: refusing the screen recording permission is what leaves the
  // capture without a display.
  vt::test::configure(R"({"permissions": {"screenRecording": false}})");
  auto s = start(0, 1);
  EXPECT_EQ(s.result, -1);
  EXPECT_EQ(s.width, -7);
  EXPECT_EQ(s.height, -7);
  EXPECT_EQ(current(), nullptr);
}

TEST(CaptureStart, AFailedStartLeavesTheRunningCaptureCurrentAndItsFramesFlowing) {
  struct Case {
    const char *fault;
    int32_t result;
  };
  for (const Case c : {Case{"stream.startError", -3}, Case{"stream.refuseOutput", -2}}) {
    SCOPED_TRACE(c.fault);
    configureScreen(4, 2, 1);
    ASSERT_EQ(start(0, 0).result, 0);
    auto running = current();
    Poll poll(32);
    ASSERT_EQ(poll.untilFrame(32), 1);
    // Armed only once the first capture delivers, so that the fault strikes the second start
    // alone.
    ASSERT_EQ(vtos_fault(c.fault, 1, 0), 0);
    auto s = start(0, 0);
    EXPECT_EQ(s.result, c.result);
    // The size is written even though the start fails, unlike the -1 case without a display.
    EXPECT_EQ(s.width, 4);
    // The same grabber must still be current: a failed start may not put its own in place, nor
    // stop the old one.
    EXPECT_EQ(current(), running);
    EXPECT_EQ(runningStreams(), 1u);
    ASSERT_EQ(vtos_fault(c.fault, 0, 0), 0);
    headless::Compositor::shared().invalidate(); // a change on screen: a new frame
    EXPECT_EQ(poll.untilFrame(32), 1);
    // Ends this capture before the next round, whose check for exactly one stream could otherwise
    // also count a replaced stream that is still stopping.
    vt_capture_stop();
  }
}

// The replaced capture is stopped off the caller's thread, so wait for it.
bool untilStreams(size_t n, double seconds = 5) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (runningStreams() != n && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return runningStreams() == n;
}

TEST(CaptureStart, ASuccessfulStartReplacesAndStopsThePreviousCapture) {
  configureScreen(4, 2, 1);
  ASSERT_EQ(start(0, 0).result, 0);
  auto first = current();
  // The cursor flag differs from the first start, so the stream that remains can be told apart by
  // showsCursor.
  ASSERT_EQ(start(0, 1).result, 0);
  EXPECT_NE(current(), first);
  EXPECT_TRUE(untilStreams(1));
  EXPECT_FALSE(first->state().streaming);
  auto s = vt::test::stateJson()["streams"];
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["showsCursor"], true) << "the new capture runs";
}

TEST(CaptureStart, DoesNotWaitForTheStopOfTheCaptureItReplaces) {
  configureScreen(4, 2, 1);
  ASSERT_EQ(start(0, 0).result, 0);
  auto first = current();
  ASSERT_EQ(vtos_fault("stream.stopSilent", 1, 0), 0); // its stop waits the full 3 s
  auto begun = Clock::now();
  ASSERT_EQ(start(0, 1).result, 0);
  // A start that waited for the old stop would take at least 3 s, so 2 s separates the two cases
  // with room for a slow machine.
  EXPECT_LT(Clock::now() - begun, 2s);
  Poll poll(32);
  EXPECT_EQ(poll.untilFrame(32), 1) << "the new capture delivers meanwhile";
  EXPECT_TRUE(untilStreams(1));
  EXPECT_FALSE(first->state().streaming);
}

// A host that replaces its capture as fast as it can, while no stop ever
// answers, holds no more streams, threads or frames than one capture does.
TEST(CaptureStart, ReplacingAThousandTimesKeepsStreamsAndThreadsFlat) {
  configureScreen(64, 40, 1);
  ASSERT_EQ(start(0, 0).result, 0);
  Poll poll(64 * 40 * 4);
  ASSERT_EQ(poll.untilFrame(64 * 40 * 4), 1);
  // Taken while one capture runs and delivers, so the count already includes the threads a single
  // capture needs.
  const int64_t threadsAtStart = vt::test::stateJson()["threads"].get<int64_t>();
  ASSERT_GT(threadsAtStart, 0);
  ASSERT_EQ(vtos_fault("stream.stopSilent", 1, 0), 0);
  size_t mostStreams = 0;
  int64_t mostThreads = 0;
  for (int i = 0; i < 1000; ++i) {
    // Holds the replaced grabber past the start, so its state can be read straight afterwards.
    auto replaced = current();
    ASSERT_EQ(start(0, i % 2).result, 0) << i;
    auto state = replaced->state();
    // Checked without waiting: the frame must be released by the time the start returns, even
    // though the stream's stop is still unanswered. Otherwise a thousand replacements could hold a
    // thousand frames.
    ASSERT_EQ(state.latestWidth, 0) << "a replaced capture still holds its frame, replacement " << i;
    ASSERT_FALSE(state.streaming) << i;
    // Samples the desktop 20 times, at i = 49, 99 and so on up to 999.
    if (i % 50 == 49) {
      auto desk = vt::test::stateJson();
      mostStreams = std::max(mostStreams, desk["streams"].size());
      mostThreads = std::max(mostThreads, desk["threads"].get<int64_t>());
      // Stops that have not finished are held in a bounded set, which is what keeps streams and
      // threads flat here.
      ASSERT_LE(vt::StoppingStreams::shared().pending(), vt::StoppingStreams::kMaxPending);
    }
  }
  EXPECT_LE(mostStreams, 64u) << "streams of replaced captures pile up";
  EXPECT_LE(mostThreads, threadsAtStart + 64) << threadsAtStart << " threads at the start";
  EXPECT_TRUE(untilStreams(1)) << runningStreams() << " streams still run";
  EXPECT_EQ(poll.untilFrame(64 * 40 * 4), 1) << "the last capture delivers";
  vt_capture_stop();
  EXPECT_TRUE(untilStreams(0));
  EXPECT_TRUE(vt::test::waitUntil([&] { return vt::test::stateJson()["threads"] <= threadsAtStart; }))
      << vt::test::stateJson()["threads"] << " threads, " << threadsAtStart << " at the start";
}

// On Linux, /proc/self/task has one entry for each thread of the process, the calling thread
// included.
int64_t threadCount() {
  int64_t n = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The desktop picture switches every 5 ms, so that every capture has a frame
// to compose at once, while the host replaces its capture as fast as it can:
// a replaced capture's stream gives up its wait to compose and its thread
// ends, so threads stay within a few of the start and are back to it once
// the last capture has stopped.
TEST(CaptureStart, ReplacingUnderAChangingPictureKeepsThreadsBounded) {
  vt::test::TempDir dir;
  std::string pictures[2];
  const char *colours[] = {"#c03020", "#2040c0"};
  for (int i = 0; i < 2; ++i)
    pictures[i] = dir.write("p" + std::to_string(i) + ".svg",
                            std::string("<svg xmlns='http://www.w3.org/2000/svg' width='64' height='40'><rect "
                                        "width='64' height='40' fill='") +
                                colours[i] + "'/></svg>");
  // Even numbers give the first picture and odd ones the second, so consecutive configurations
  // always differ.
  auto screens = [&](int i) {
    return R"({"screens": [{"displayID": 1, "bounds": [0, 0, 640, 400], "scale": 2, "desktopPicture": ")" +
           pictures[i % 2] + "\"}]}";
  };
  vt::test::configure(screens(0));
  ASSERT_EQ(start(0, 0).result, 0);
  Poll poll(1280 * 800 * 4);
  ASSERT_EQ(poll.untilFrame(1280 * 800 * 4, 30), 1);
  vt_capture_stop();
  ASSERT_TRUE(untilStreams(0, 30));
  // Unlike the test above, this baseline is taken after the capture has stopped and its stream is
  // gone, so it includes no capture thread.
  const int64_t threadsAtStart = threadCount();

  std::atomic<bool> done{false};
  std::thread painter([&] {
    // Begins at 1 because picture 0 is already on the desktop.
    for (int i = 1; !done; ++i) {
      vtos_configure(screens(i).c_str());
      std::this_thread::sleep_for(5ms);
    }
  });
  int64_t mostThreads = 0;
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(start(0, 0).result, 0) << i;
    mostThreads = std::max(mostThreads, threadCount());
  }
  done = true;
  painter.join();
  // The allowance of 16 also has to cover the painter thread, which was not running when the
  // baseline was taken.
  EXPECT_LE(mostThreads, threadsAtStart + 16) << threadsAtStart << " threads at the start";
  vt_capture_stop();
  EXPECT_TRUE(untilStreams(0, 30)) << runningStreams() << " streams still run";
  EXPECT_TRUE(vt::test::waitUntil([&] { return threadCount() <= threadsAtStart; }, 30))
      << threadCount() << " threads, " << threadsAtStart << " at the start";
}

// The person at the machine stops sharing: the host sees no frame and the
// reason, until it stops or starts a capture itself.
TEST(CaptureStopReason, ThePersonStoppingSharingIsReportedUntilTheHostActs) {
  configureScreen(4, 2, 1);
  EXPECT_EQ(vt_capture_stop_reason(), VT_CAPTURE_RUNNING) << "no capture";
  ASSERT_EQ(start(0, 0).result, 0);
  Poll poll(32);
  ASSERT_EQ(poll.untilFrame(32), 1);
  EXPECT_EQ(vt_capture_stop_reason(), VT_CAPTURE_RUNNING);
  ASSERT_EQ(vtos_fault("stream.stopByUser", 1, 0), 0);
  // The fault takes effect asynchronously, so the reason is awaited before the frame and stream
  // checks, which hold only after the stop.
  ASSERT_TRUE(vt::test::waitUntil([] { return vt_capture_stop_reason() == VT_CAPTURE_USER_STOPPED; }));
  EXPECT_EQ(poll(), VT_FRAME_NONE);
  EXPECT_EQ(runningStreams(), 0u) << "nothing restarted it";
  // Cleared before the next start, so that the new capture does not run with the fault still
  // armed.
  ASSERT_EQ(vtos_fault("stream.stopByUser", 0, 0), 0);
  ASSERT_EQ(start(0, 0).result, 0);
  EXPECT_EQ(vt_capture_stop_reason(), VT_CAPTURE_RUNNING) << "a new capture";
  ASSERT_EQ(poll.untilFrame(32), 1);
  ASSERT_EQ(vtos_fault("stream.stopBySystem", 1, 0), 0);
  ASSERT_TRUE(vt::test::waitUntil([] { return vt_capture_stop_reason() == VT_CAPTURE_SYSTEM_STOPPED; }));
  // The host's own stop clears the recorded reason, just as the new start did above.
  vt_capture_stop();
  EXPECT_EQ(vt_capture_stop_reason(), VT_CAPTURE_RUNNING) << "stopped by the host";
}

TEST(CaptureStop, StopTwiceReturnsAtOnceTheSecondTime) {
  configureScreen(4, 2, 1);
  ASSERT_EQ(start(0, 0).result, 0);
  vt_capture_stop();
  // Needs no wait: an explicit stop returns after its stream has ended, whereas a start leaves the
  // stop of the capture it replaces to another thread.
  EXPECT_EQ(runningStreams(), 0u);
  auto begun = Clock::now();
  vt_capture_stop();
  EXPECT_LT(Clock::now() - begun, 500ms);
  Poll poll(32);
  EXPECT_EQ(poll(), -2);
}

TEST(CaptureFrame, FramesOfA2xScreenHaveItsPixelSize) {
  configureScreen(320, 180, 2);
  auto s = start(0, 0);
  ASSERT_EQ(s.result, 0);
  EXPECT_EQ(s.width, 640);
  EXPECT_EQ(s.height, 360);
  Poll poll(640 * 360 * 4);
  ASSERT_EQ(poll.untilFrame(640 * 360 * 4), 1);
  EXPECT_EQ(poll.width, 640);
  EXPECT_EQ(poll.height, 360);
}

TEST(CaptureFrame, ThePointerIsInTheFramesOnlyWhenAsked) {
  configureScreen(64, 48, 2);
  vtos_cursor_move(20, 10); // pixel (40, 20)
  const int32_t size = 128 * 96 * 4;
  auto pixel = [](const Poll &p, int x, int y) {
    // Rows are 128 pixels wide without padding, so pixel (44, 40) begins at byte (40 * 128 + 44) *
    // 4 = 20656.
    auto at = p.buffer.begin() + (y * 128 + x) * 4;
    return std::vector<uint8_t>(at, at + 4);
  };
  const std::vector<uint8_t> black{0, 0, 0, 255};
  for (int32_t showCursor : {1, 0}) {
    SCOPED_TRACE(showCursor);
    ASSERT_EQ(start(0, showCursor).result, 0);
    Poll poll(size);
    ASSERT_EQ(poll.untilFrame(size), 1);
    EXPECT_EQ(pixel(poll, 44, 40) == black, showCursor == 1); // 2 x 10 points below the tip
    // Goes to x = 31 in the first round and x = 30 in the second, so the pointer really moves both
    // times.
    vtos_cursor_move(30 + showCursor, 12);
    // With the pointer shown, its move alone must bring a new frame. With it hidden, nothing in
    // the picture changes, so polling for 0.3 s must end with 0.
    EXPECT_EQ(poll.untilFrame(size, showCursor ? 5 : 0.3), showCursor ? 1 : 0);
  }
}

// Hosts poll from several threads while another starts and stops capture.
TEST(CaptureStress, PollingWhileAnotherThreadStartsAndStops) {
  configureScreen(64, 32, 1);
  constexpr int32_t kSize = 64 * 32 * 4;
  std::atomic<bool> done{false};
  std::atomic<int> copied{0}, odd{0};
  std::vector<std::thread> pollers;
  for (int t = 0; t < 4; ++t)
    pollers.emplace_back([&, t] {
      std::vector<uint8_t> buffer(kSize);
      while (!done) {
        int32_t w = 0, h = 0;
        // Odd pollers offer the full 8192 bytes and can copy frames; even ones offer one byte
        // less, so the refusal path runs at the same time.
        int32_t r = vt_capture_frame(buffer.data(), t % 2 ? kSize : kSize - 1, &w, &h);
        if (r == 1) {
          ++copied;
          // Checks the alpha of the first and the last pixel, so a frame copied only in part into
          // the zeroed buffer is counted as odd.
          if (w != 64 || h != 32 || buffer[3] != 0xff || buffer[kSize - 1] != 0xff) ++odd;
        } else if (r != 0 && r != -1 && r != -2) {
          ++odd;
        }
      }
    });
  std::thread mover([&] {
    for (int i = 0; !done; ++i) {
      vtos_cursor_move(i % 60, 10);
      std::this_thread::sleep_for(2ms);
    }
  });
  for (int i = 0; i < 30; ++i) {
    int32_t w, h;
    EXPECT_EQ(vt_capture_start(0, i % 2, &w, &h), 0);
    std::this_thread::sleep_for(20ms);
    // In every third round two threads stop the same capture at once; in the others the next start
    // replaces a running one.
    if (i % 3 == 0) {
      std::thread other([] { vt_capture_stop(); });
      vt_capture_stop();
      other.join();
    }
  }
  // Stops while the pollers are still running, so they also meet the final change to no capture.
  vt_capture_stop();
  done = true;
  for (auto &p : pollers) p.join();
  mover.join();
  // Guards against an empty pass: without a single copied frame, the zero count of odd results
  // would prove little.
  EXPECT_GT(copied.load(), 0);
  EXPECT_EQ(odd.load(), 0);
  EXPECT_TRUE(untilStreams(0));
}

} // namespace
