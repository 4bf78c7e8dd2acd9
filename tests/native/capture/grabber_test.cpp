// The frame grabber: how samples become the latest frame, and how it starts
// and stops its stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "capture/DisplayCache.h"
#include "VtNative.h"
#include "capture/Grabber.h"
#include "capture/handles.h"
#include "composition/compositor.h"
#include "os/capture.h"
#include "os/dispatch.h"
#include "support/host.h"
#include "vtos.h"

namespace {

using vt::test::waitUntil;

using namespace std::chrono_literals;
using namespace os::capture;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kPadding = 0xee;

// A pixel buffer whose pixel bytes count up from `seed`; the rest of each row
// is padding.
std::shared_ptr<PixelBuffer> image(int64_t w, int64_t h, int64_t stride, uint8_t seed = 1) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stride * h), kPadding);
  uint8_t v = seed;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w * 4; ++x) {
      if (v == kPadding) ++v;
      bytes[static_cast<size_t>(y * stride + x)] = v++;
    }
  return headless::makePixelBuffer(w, h, stride, std::move(bytes));
}

// The same pixels, tightly packed.
std::vector<uint8_t> packed(int64_t w, int64_t h, uint8_t seed = 1) {
  std::vector<uint8_t> out;
  uint8_t v = seed;
  for (int64_t i = 0; i < w * 4 * h; ++i) {
    if (v == kPadding) ++v;
    out.push_back(v++);
  }
  return out;
}

struct Fed {
  std::shared_ptr<vt::Grabber> grabber = std::make_shared<vt::Grabber>();
  std::shared_ptr<Stream> stream = std::make_shared<Stream>(nullptr, nullptr, nullptr);

  void feed(std::shared_ptr<PixelBuffer> pixels, OutputType type = OutputType::Screen, bool valid = true) {
    grabber->didOutputSampleBuffer(*stream, *headless::makeSampleBuffer(std::move(pixels), valid), type);
  }
  // The latest frame's bytes, copied out as the host would.
  std::vector<uint8_t> latest() {
    auto s = grabber->state();
    std::vector<uint8_t> bytes(static_cast<size_t>(s.latestWidth * s.latestHeight * 4));
    int64_t w = 0, h = 0;
    EXPECT_EQ(grabber->copyLatest(bytes.data(), static_cast<int64_t>(bytes.size()), w, h), 1);
    return bytes;
  }
};

TEST(GrabberSamples, StoresEveryShapeTightlyPackedByteForByte) {
  struct Shape {
    const char *name;
    int64_t w, h, stride;
  };
  const Shape shapes[] = {
      {"3x2_stride16", 3, 2, 16},   {"1x1_exact", 1, 1, 4},        {"1x1_padded", 1, 1, 64},
      {"5x3_exact", 5, 3, 20},      {"5x3_padded", 5, 3, 64},      {"7x5_odd_padding", 7, 5, 30},
      {"16x2_exact64", 16, 2, 64},  {"17x4_padded", 17, 4, 128},   {"33x3_padded", 33, 3, 192},
      {"64x2_exact", 64, 2, 256},   {"1x9_tall", 1, 9, 64},        {"101x3_padded", 101, 3, 448},
  };
  for (const auto &s : shapes) {
    SCOPED_TRACE(s.name);
    Fed f;
    auto pixels = image(s.w, s.h, s.stride);
    f.feed(pixels);
    EXPECT_EQ(f.latest(), packed(s.w, s.h));
    auto state = f.grabber->state();
    EXPECT_EQ(state.latestWidth, s.w);
    EXPECT_EQ(state.latestHeight, s.h);
    EXPECT_EQ(state.generation, 1u);
    EXPECT_EQ(pixels->baseAddress(), nullptr) << "the pixel buffer was left locked";
  }
}

TEST(GrabberSamples, ThreeByTwoWithStride16GivesTheFirst12BytesOfEachRow) {
  std::vector<uint8_t> bytes(32);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  Fed f;
  f.feed(headless::makePixelBuffer(3, 2, 16, bytes));
  std::vector<uint8_t> want{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
  EXPECT_EQ(f.latest(), want);
}

TEST(GrabberSamples, SkipsSamplesItCannotUseOrStoreAndKeepsTheFrameItHas) {
  const int64_t huge = int64_t{1} << 20;
  struct Case {
    const char *name;
    std::shared_ptr<PixelBuffer> pixels;
    OutputType type;
    bool valid;
    FrameStatus status = FrameStatus::Complete;
  };
  const Case cases[] = {
      // Only a complete sample holds a new image, whatever the others carry.
      {"idle", image(2, 2, 8, 9), OutputType::Screen, true, FrameStatus::Idle},
      {"blank", image(2, 2, 8, 9), OutputType::Screen, true, FrameStatus::Blank},
      {"suspended", image(2, 2, 8, 9), OutputType::Screen, true, FrameStatus::Suspended},
      {"started", image(2, 2, 8, 9), OutputType::Screen, true, FrameStatus::Started},
      {"stopped", image(2, 2, 8, 9), OutputType::Screen, true, FrameStatus::Stopped},
      {"audio", image(2, 2, 8, 9), OutputType::Audio, true},
      {"invalid", image(2, 2, 8, 9), OutputType::Screen, false},
      {"no_image", nullptr, OutputType::Screen, true},
      {"no_base_address", headless::makePixelBuffer(2, 2, 8, std::vector<uint8_t>{}), OutputType::Screen, true},
      // Rows shorter than their pixels: a copy would read past the buffer.
      {"stride_below_width", headless::makePixelBuffer(4, 2, 8, std::vector<uint8_t>(16, 9)), OutputType::Screen,
       true},
      {"negative_stride", headless::makePixelBuffer(2, 2, -8, std::vector<uint8_t>(16, 9)), OutputType::Screen,
       true},
      {"zero_width", headless::makePixelBuffer(0, 2, 8, std::vector<uint8_t>(16, 9)), OutputType::Screen, true},
      {"negative_height", headless::makePixelBuffer(2, -2, 8, std::vector<uint8_t>(16, 9)), OutputType::Screen,
       true},
      {"size_overflows", headless::makePixelBuffer(INT64_MAX / 2, 2, INT64_MAX, std::vector<uint8_t>(16, 9)),
       OutputType::Screen, true},
      // 4 TiB: more than the process can have, so the copy cannot be stored.
      {"too_large_to_store", headless::makePixelBuffer(huge, huge, huge * 4, std::vector<uint8_t>(16, 9)),
       OutputType::Screen, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fed f;
    f.feed(image(4, 2, 64)); // twice, so that both packed frames exist
    f.feed(image(4, 2, 64));
    EXPECT_NO_THROW(
        f.grabber->didOutputSampleBuffer(*f.stream, *headless::makeSampleBuffer(c.pixels, c.valid, c.status), c.type));
    auto state = f.grabber->state();
    EXPECT_EQ(state.latestWidth, 4);
    EXPECT_EQ(state.latestHeight, 2);
    EXPECT_EQ(state.generation, 2u);
    EXPECT_EQ(f.latest(), packed(4, 2));
    if (c.pixels) {
      EXPECT_EQ(c.pixels->baseAddress(), nullptr) << "the pixel buffer was left locked";
    }
    f.feed(image(3, 1, 12, 40));
    EXPECT_EQ(f.latest(), packed(3, 1, 40)) << "the next usable sample is stored";
  }
}

TEST(GrabberSamples, CountsStoredFramesAndLeavesLastConsumedToTheCopyOut) {
  Fed f;
  EXPECT_EQ(f.grabber->state().latestWidth, 0);
  f.feed(image(4, 2, 16, 1));
  f.feed(image(4, 2, 16, 50));
  auto state = f.grabber->state();
  EXPECT_EQ(state.generation, 2u);
  EXPECT_EQ(state.lastConsumed, 0u);
  EXPECT_EQ(f.latest(), packed(4, 2, 50));
  EXPECT_EQ(f.grabber->state().lastConsumed, 2u);
}

// Counts operator new calls on threads that ask for it (see the replacements
// at the end of this file).
thread_local bool countingAllocations = false;
thread_local uint64_t allocationCount = 0;

struct CountAllocations {
  CountAllocations() {
    allocationCount = 0;
    countingAllocations = true;
  }
  ~CountAllocations() { countingAllocations = false; }
  uint64_t count() const { return allocationCount; }
};

void makeCurrent(const std::shared_ptr<vt::Grabber> &grabber) {
  std::lock_guard lock(vt::grabberLock());
  vt::currentGrabber() = grabber;
}

TEST(GrabberSamples, OnceRunningNeitherSamplesNorPollsAllocate) {
  Fed f;
  makeCurrent(f.grabber);
  // Two pixel buffers, made before counting.
  std::shared_ptr<PixelBuffer> pixels[] = {image(64, 32, 256, 1), image(64, 32, 256, 2)};
  std::shared_ptr<SampleBuffer> samples[] = {headless::makeSampleBuffer(pixels[0]),
                                             headless::makeSampleBuffer(pixels[1])};
  std::vector<uint8_t> buffer(64 * 32 * 4);
  int32_t w = 0, h = 0;
  // The first two samples make the two packed frames.
  for (const auto &sample : samples) f.grabber->didOutputSampleBuffer(*f.stream, *sample, OutputType::Screen);
  {
    CountAllocations counted;
    for (int i = 0; i < 8; ++i) {
      f.grabber->didOutputSampleBuffer(*f.stream, *samples[i % 2], OutputType::Screen);
      ASSERT_EQ(vt_capture_frame(buffer.data(), static_cast<int32_t>(buffer.size()), &w, &h), 1);
      ASSERT_EQ(vt_capture_frame(buffer.data(), static_cast<int32_t>(buffer.size()), &w, &h), 0);
    }
    EXPECT_EQ(counted.count(), 0u);
  }
  EXPECT_EQ(buffer, packed(64, 32, 2));
  // A size change is followed.
  f.feed(image(5, 3, 64, 7));
  EXPECT_EQ(f.latest(), packed(5, 3, 7));
  f.feed(image(6, 1, 64, 8));
  EXPECT_EQ(f.latest(), packed(6, 1, 8));
  vt_capture_stop();
}

// Uniform frames of alternating values arrive while the host polls: every
// frame copied out must be one of them whole.
TEST(GrabberSamples, APollNeverCopiesAHalfReplacedFrame) {
  constexpr int64_t kW = 512, kH = 256;
  constexpr size_t kBytes = kW * kH * 4;
  Fed f;
  makeCurrent(f.grabber);
  const uint8_t values[] = {0x11, 0xcc};
  std::shared_ptr<PixelBuffer> pixels[2];
  for (int i = 0; i < 2; ++i)
    pixels[i] = headless::makePixelBuffer(kW, kH, kW * 4, std::vector<uint8_t>(kBytes, values[i]));
  f.feed(pixels[0]);

  std::atomic<bool> done{false};
  std::atomic<int> copies{0}, torn{0};
  std::thread host([&] {
    std::vector<uint8_t> buffer(kBytes);
    int32_t w = 0, h = 0;
    while (!done) {
      if (vt_capture_frame(buffer.data(), static_cast<int32_t>(kBytes), &w, &h) != 1) continue;
      ++copies;
      const uint8_t first = buffer[0];
      if ((first != values[0] && first != values[1]) ||
          std::any_of(buffer.begin(), buffer.end(), [first](uint8_t b) { return b != first; }))
        ++torn;
    }
  });
  // At least 1.5 s and 50 copies, at most 20 s.
  auto until = Clock::now() + 1500ms, giveUp = Clock::now() + 20s;
  for (int i = 1; Clock::now() < giveUp && (Clock::now() < until || copies < 50); ++i) f.feed(pixels[i % 2]);
  done = true;
  host.join();
  EXPECT_GE(copies.load(), 50);
  EXPECT_EQ(torn.load(), 0) << "of " << copies.load() << " copies";
  vt_capture_stop();
}

// Start and stop on the headless desktop

vt::DisplayEntry mainDisplay() {
  auto entry = vt::DisplayCache::shared().at(0);
  EXPECT_TRUE(entry);
  return entry.value_or(vt::DisplayEntry{});
}

nlohmann::json streams() { return vt::test::stateJson()["streams"]; }

std::vector<std::string> startErrorLines() {
  std::vector<std::string> lines;
  auto state = vt::test::stateJson();
  for (const auto &line : state["log"])
    if (line.get<std::string>().rfind("vt_capture start error: ", 0) == 0) lines.push_back(line);
  return lines;
}

bool waitForGeneration(vt::Grabber &g, uint64_t atLeast) {
  return waitUntil([&] { return g.state().generation >= atLeast; });
}

// Until the one running stream has handled every change so far.
bool waitForIdleStream() {
  return waitUntil([] {
    auto s = streams();
    return s.size() == 1 && s[0]["idle"] == true;
  });
}

// Until everything already posted to `queue` has run.
bool drain(os::dispatch::Queue &queue) {
  auto done = std::make_shared<os::dispatch::Semaphore>(0);
  queue.async([done] { done->signal(); });
  return done->wait(5.0);
}

int64_t streamAnswers() { return vt::test::stateJson()["streamAnswers"].get<int64_t>(); }

bool hasStream(vt::Grabber &g) { return g.state().streaming; }

TEST(GrabberStream, RunsAStreamOfTheDisplayAtItsPixelSize) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 40, 30], "scale": 2}]})");
  auto g = std::make_shared<vt::Grabber>();
  const std::string label = g->queue->label();
  EXPECT_EQ(label.substr(label.size() - 8), ".capture");
  EXPECT_EQ(g->start(mainDisplay(), false), 0);
  EXPECT_TRUE(hasStream(*g));
  ASSERT_TRUE(waitForGeneration(*g, 1));
  auto state = g->state();
  EXPECT_EQ(state.latestWidth, 80);
  EXPECT_EQ(state.latestHeight, 60);
  auto s = streams();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["width"], 80);
  EXPECT_EQ(s[0]["queueDepth"], 5);
  EXPECT_EQ(s[0]["showsCursor"], false);
  EXPECT_TRUE(startErrorLines().empty());
}

TEST(GrabberStream, AStreamThatRefusesTheGrabberGivesMinus2WithoutALogLine) {
  ASSERT_EQ(vtos_fault("stream.refuseOutput", 1, 0), 0);
  auto g = std::make_shared<vt::Grabber>();
  EXPECT_EQ(g->start(mainDisplay(), true), -2);
  EXPECT_FALSE(hasStream(*g));
  EXPECT_TRUE(startErrorLines().empty());
  EXPECT_TRUE(streams().empty());
}

TEST(GrabberStream, AStartErrorGivesMinus3AndOneLogLine) {
  ASSERT_EQ(vtos_fault("stream.startError", 1, 0), 0);
  auto g = std::make_shared<vt::Grabber>();
  EXPECT_EQ(g->start(mainDisplay(), true), -3);
  EXPECT_FALSE(hasStream(*g));
  auto lines = startErrorLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "vt_capture start error: Error Domain=com.vtos.capture.stream Code=-3802 "
                      "\"The stream could not start\"");
}

TEST(GrabberStream, AStartErrorAfterTheWaitIsIgnoredAndTheStreamKept) {
  ASSERT_EQ(vtos_fault("stream.startError", 1, 6), 0);
  auto g = std::make_shared<vt::Grabber>();
  auto answered = streamAnswers();
  auto begun = Clock::now();
  EXPECT_EQ(g->start(mainDisplay(), true), 0);
  EXPECT_GE(Clock::now() - begun, 4900ms);
  EXPECT_TRUE(hasStream(*g));
  ASSERT_TRUE(waitUntil([&] { return streamAnswers() > answered; })) << "the late error never came";
  EXPECT_TRUE(hasStream(*g));
  EXPECT_TRUE(startErrorLines().empty());
}

TEST(GrabberStream, AStartThatNeverAnswersCountsAsStartedWithoutFrames) {
  ASSERT_EQ(vtos_fault("stream.startSilent", 1, 0), 0);
  auto g = std::make_shared<vt::Grabber>();
  EXPECT_EQ(g->start(mainDisplay(), true), 0);
  EXPECT_TRUE(hasStream(*g));
  EXPECT_EQ(g->state().generation, 0u);
}

TEST(GrabberStream, StopWithoutAStreamReturnsAtOnce) {
  auto g = std::make_shared<vt::Grabber>();
  auto begun = Clock::now();
  g->stop();
  EXPECT_LT(Clock::now() - begun, 500ms);
}

TEST(GrabberStream, StopEndsTheStreamAndKeepsTheFrame) {
  auto g = std::make_shared<vt::Grabber>();
  ASSERT_EQ(g->start(mainDisplay(), false), 0);
  ASSERT_TRUE(waitForGeneration(*g, 1));
  g->stop();
  EXPECT_FALSE(hasStream(*g));
  EXPECT_TRUE(streams().empty());
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}]})");
  // No stream runs, so what could still come is already on the grabber's queue.
  ASSERT_TRUE(drain(*g->queue));
  auto state = g->state();
  EXPECT_EQ(state.generation, 1u);
  EXPECT_EQ(state.latestWidth, 2880);
}

TEST(GrabberStream, StopGivesUpOnAStreamThatNeverAnswersAfterThreeSeconds) {
  auto g = std::make_shared<vt::Grabber>();
  ASSERT_EQ(g->start(mainDisplay(), false), 0);
  ASSERT_EQ(vtos_fault("stream.stopSilent", 1, 0), 0);
  auto begun = Clock::now();
  g->stop();
  auto took = Clock::now() - begun;
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 6s);
  EXPECT_FALSE(hasStream(*g));
}

// Streams whose stop never answers are held for the stop's 3 s: exactly
// kMaxPending of them, and the oldest stays held (its capture not yet ended
// by its release) until one more stop pushes it out.
TEST(StoppingStreams, HoldExactlyTheBoundAndTheOldestGoesWithTheNextStop) {
  ASSERT_EQ(vtos_fault("stream.stopSilent", 1, 0), 0);
  auto &stopping = vt::StoppingStreams::shared();
  const size_t bound = vt::StoppingStreams::kMaxPending;
  std::vector<std::weak_ptr<Stream>> stopped;
  auto begun = Clock::now();
  auto stopOne = [&] {
    auto stream = std::make_shared<Stream>(nullptr, nullptr, nullptr);
    stopped.push_back(stream);
    stopping.stop(std::move(stream));
  };
  for (size_t i = 0; i < bound; ++i) stopOne();
  const size_t heldAtBound = stopping.pending();
  const bool oldestHeld = !stopped.front().expired();
  stopOne();
  const size_t heldPast = stopping.pending();
  const bool oldestGone = stopped.front().expired(), secondHeld = !stopped[1].expired(), newestHeld = !stopped.back().expired();
  // Measured within the 3 s after which every stop gives up by itself.
  if (Clock::now() - begun > 2500ms) GTEST_SKIP() << "the stops took longer than their own deadline";
  EXPECT_EQ(heldAtBound, bound);
  EXPECT_TRUE(oldestHeld) << "the oldest was let go before the bound was passed";
  EXPECT_EQ(heldPast, bound);
  EXPECT_TRUE(oldestGone) << "one past the bound lets the oldest go";
  EXPECT_TRUE(secondHeld);
  EXPECT_TRUE(newestHeld);
  // And after the deadline every one is let go.
  EXPECT_TRUE(waitUntil([&] { return stopping.pending() == 0; }, 30));
  for (const auto &s : stopped) EXPECT_TRUE(s.expired());
}

TEST(GrabberStream, AStartStopsTheStreamItHeld) {
  // A small screen, so that the first stream's render ends well within the
  // stop's 3 s also on a loaded machine.
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 40, 30], "scale": 1}]})");
  auto g = std::make_shared<vt::Grabber>();
  ASSERT_EQ(g->start(mainDisplay(), false), 0);
  ASSERT_EQ(g->start(mainDisplay(), true), 0);
  auto s = streams();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["showsCursor"], true);
}

TEST(GrabberStream, ReleasingAGrabberEndsItsStream) {
  auto g = std::make_shared<vt::Grabber>();
  ASSERT_EQ(g->start(mainDisplay(), false), 0);
  ASSERT_TRUE(waitForGeneration(*g, 1));
  g.reset();
  EXPECT_TRUE(waitUntil([] { return streams().empty(); }));
}

TEST(GrabberStream, SkipsTheStreamsUnusableSamples) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 16, 8], "scale": 1}]})");
  for (const char *fault : {"stream.audio", "stream.invalid", "stream.noImage"}) ASSERT_EQ(vtos_fault(fault, 1, 0), 0);
  auto g = std::make_shared<vt::Grabber>();
  ASSERT_EQ(g->start(mainDisplay(), false), 0);
  ASSERT_TRUE(waitForGeneration(*g, 1));
  headless::Compositor::shared().invalidate(); // a change on screen: a new frame
  ASSERT_TRUE(waitForGeneration(*g, 2));
  // Every sample the stream sent is on the grabber's queue once it is idle.
  ASSERT_TRUE(waitForIdleStream());
  ASSERT_TRUE(drain(*g->queue));
  auto state = g->state();
  EXPECT_EQ(state.generation, 2u);
  EXPECT_EQ(state.latestWidth, 16);
  EXPECT_EQ(state.latestHeight, 8);
}

// Under the idle and blank faults the stream sends a sample of that status
// for every interval without a change; a blank one still carries the last
// image. Neither is a new frame.
TEST(GrabberStream, IdleAndBlankSamplesAreNoNewFrames) {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 16, 8], "scale": 1}]})");
  for (const char *fault : {"stream.idleFrames", "stream.blankFrames"}) {
    SCOPED_TRACE(fault);
    ASSERT_EQ(vtos_fault(fault, 1, 0), 0);
    auto g = std::make_shared<vt::Grabber>();
    ASSERT_EQ(g->start(mainDisplay(), false), 0);
    ASSERT_TRUE(waitForGeneration(*g, 1));
    ASSERT_TRUE(waitUntil([] {
      auto s = streams();
      return s.size() == 1 && s[0]["statusSamples"].get<int64_t>() >= 3;
    }));
    ASSERT_TRUE(drain(*g->queue));
    EXPECT_EQ(g->state().generation, 1u);
    headless::Compositor::shared().invalidate(); // a change on screen: a complete frame
    EXPECT_TRUE(waitForGeneration(*g, 2));
    ASSERT_EQ(vtos_fault(fault, 0, 0), 0);
    g->stop();
  }
}

// A stream that stops by itself: the grabber, its delegate, lets go of its
// frames and keeps the reason; it starts nothing again.
TEST(GrabberStream, AStreamThatStopsByItselfLeavesNoFrameAndItsReason) {
  struct Case {
    const char *name;
    std::function<void()> stop;
    vt::Grabber::StopReason reason;
    const char *logged;
  };
  const Case cases[] = {
      {"person", [] { vtos_fault("stream.stopByUser", 1, 0); }, vt::Grabber::UserStopped, "Code=-3817"},
      {"system", [] { vtos_fault("stream.stopBySystem", 1, 0.05); }, vt::Grabber::SystemStopped, "Code=-3821"},
      {"display",
       [] { vt::test::configure(R"({"screens": [{"displayID": 2, "bounds": [0, 0, 16, 8], "scale": 1}]})"); },
       vt::Grabber::DisplayGone, "Code=-3815"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 16, 8], "scale": 1}]})");
    vt::DisplayCache::shared().refresh();
    auto g = std::make_shared<vt::Grabber>();
    ASSERT_EQ(g->start(mainDisplay(), false), 0);
    ASSERT_TRUE(waitForGeneration(*g, 1));
    EXPECT_EQ(g->stopReason(), vt::Grabber::Running);
    auto logBefore = vt::test::stateJson()["logTotal"].get<int64_t>();
    c.stop();
    ASSERT_TRUE(waitUntil([&] { return g->stopReason() == c.reason; }));
    EXPECT_TRUE(streams().empty());
    EXPECT_FALSE(hasStream(*g));
    int64_t w = 0, h = 0;
    std::vector<uint8_t> frame(16 * 8 * 4);
    EXPECT_EQ(g->copyLatest(frame.data(), static_cast<int64_t>(frame.size()), w, h), -2) << "its frames are let go";
    // The line is written after the reason is kept.
    ASSERT_TRUE(waitUntil([&] { return vt::test::stateJson()["logTotal"].get<int64_t>() >= logBefore + 1; }));
    auto state = vt::test::stateJson();
    ASSERT_EQ(state["logTotal"].get<int64_t>(), logBefore + 1) << "one line";
    std::string line = state["log"].back();
    EXPECT_EQ(line.rfind("vt_capture stopped: ", 0), 0u) << line;
    EXPECT_NE(line.find(c.logged), std::string::npos) << line;
    vtos_fault("stream.stopByUser", 0, 0);
    vtos_fault("stream.stopBySystem", 0, 0);
  }
}

// What the grabber holds, and samples that come while the host polls

// Steps: 'a' a sample of 64 x 32, 'b' one of 32 x 32, 'p' the host polls,
// 'r' the grabber is retired; after each, how many of the samples' pixel
// buffers are still held (the test keeps none): the grabber holds the
// latest until the host copied it out, and nothing else.
TEST(GrabberMemory, HoldsTheLatestSampleOnlyUntilTheHostCopiedItOut) {
  constexpr int64_t kFrame = 64 * 32 * 4;
  struct Case {
    const char *name;
    const char *steps;
    std::vector<int> held;
  };
  const Case cases[] = {
      {"polled_after_every_sample", "apapapap", {1, 0, 1, 0, 1, 0, 1, 0}},
      {"one_poll_skipped", "apaapapap", {1, 0, 1, 1, 0, 1, 0, 1, 0}},
      {"never_polled", "aaaa", {1, 1, 1, 1}},
      {"new_size_after_a_poll", "apbpbp", {1, 0, 1, 0, 1, 0}},
      {"new_size_before_a_poll", "aabpbp", {1, 1, 1, 0, 1, 0}},
      {"retired_holding_one", "apaar", {1, 0, 1, 1, 0}},
      {"retired_after_a_poll", "apapr", {1, 0, 1, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fed f;
    std::vector<std::weak_ptr<PixelBuffer>> fed;
    auto held = [&] {
      return static_cast<int>(std::count_if(fed.begin(), fed.end(), [](const auto &w) { return !w.expired(); }));
    };
    std::vector<uint8_t> buffer(kFrame);
    uint8_t seed = 1;
    for (size_t i = 0; c.steps[i]; ++i) {
      SCOPED_TRACE(std::string("after step ") + std::to_string(i) + " '" + c.steps[i] + "'");
      int64_t w = 0, h = 0;
      std::shared_ptr<PixelBuffer> pixels;
      switch (c.steps[i]) {
      case 'a': pixels = image(64, 32, 256, seed += 40); break;
      case 'b': pixels = image(32, 32, 128, seed += 40); break;
      case 'p':
        ASSERT_EQ(f.grabber->copyLatest(buffer.data(), kFrame, w, h), 1);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + w * h * 4), packed(w, h, seed))
            << "the latest sample";
        break;
      case 'r': f.grabber->retire(); break;
      }
      if (pixels) {
        fed.push_back(pixels);
        f.feed(std::move(pixels));
      }
      EXPECT_EQ(held(), c.held[i]);
    }
    if (std::string(c.steps).ends_with("p")) {
      int64_t w = 0, h = 0;
      EXPECT_EQ(f.grabber->copyLatest(buffer.data(), kFrame, w, h), 0) << "nothing new, the size still known";
      EXPECT_GT(w, 0);
    }
    f.grabber.reset();
    EXPECT_EQ(held(), 0) << "a grabber let go holds nothing";
  }
}

// A sample whose packed rows are 8 bytes each, copied one by one: a poll that
// ran during its copy would overtake the copy and read some of the frame
// before it.
constexpr int64_t kSlowRows = int64_t{1} << 20;
std::shared_ptr<PixelBuffer> slowToCopy(uint8_t value) {
  return headless::makePixelBuffer(2, kSlowRows, 16, std::vector<uint8_t>(16 * kSlowRows, value));
}

// Feeds `pixels` on the grabber's queue, as a stream does; copying() returns
// once its copy runs (the pixel buffer locked) or it is done.
struct Feeder {
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<PixelBuffer> pixels;
  Feeder(Fed &f, std::shared_ptr<PixelBuffer> p) : pixels(std::move(p)) {
    f.grabber->queue->async([done = done, grabber = f.grabber, stream = f.stream, pixels = pixels] {
      grabber->didOutputSampleBuffer(*stream, *headless::makeSampleBuffer(pixels), OutputType::Screen);
      *done = true;
    });
  }
  ~Feeder() { EXPECT_TRUE(waitUntil([&] { return done->load(); })); }
  bool finished() const { return done->load(); }
  // Looks without a pause, so as not to miss a copy of a few milliseconds.
  bool copying() {
    auto giveUp = Clock::now() + 10s;
    while (!finished() && pixels->baseAddress() == nullptr)
      if (Clock::now() > giveUp) return false;
    return true;
  }
};

// A step of a busy loop that the compiler keeps.
void spinOnce() { std::atomic_signal_fence(std::memory_order_seq_cst); }

bool uniform(const std::vector<uint8_t> &bytes, uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

// The host polls while a sample is copied, with the latest frame copied out
// before or not: every frame it gets is whole, the one before at most once
// and only if it was still new, and the sample's once its copy is done.
TEST(GrabberMemory, APollDuringASampleCopyGetsOnlyWholeFrames) {
  constexpr size_t kBytes = 2 * 4 * kSlowRows;
  constexpr uint8_t kBefore = 0x21, kSample = 0xd4;
  auto before = slowToCopy(kBefore), sample = slowToCopy(kSample);
  for (bool copiedOut : {true, false}) {
    SCOPED_TRACE(copiedOut ? "latest copied out" : "latest still new");
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(round);
      Fed f;
      std::vector<uint8_t> buffer(kBytes);
      int64_t w = 0, h = 0;
      f.feed(before);
      if (copiedOut) {
        ASSERT_EQ(f.grabber->copyLatest(buffer.data(), kBytes, w, h), 1);
      }
      int beforeCopies = 0, sampleCopies = 0, torn = 0;
      auto poll = [&] {
        if (f.grabber->copyLatest(buffer.data(), kBytes, w, h) != 1) return;
        if (uniform(buffer, kBefore)) {
          ++beforeCopies;
        } else if (uniform(buffer, kSample)) {
          ++sampleCopies;
        } else {
          ++torn;
        }
      };
      {
        Feeder feeder(f, sample);
        ASSERT_TRUE(feeder.copying());
        // The first poll comes a little later each round: before the sample
        // handler looked at the frame, or once its copy is under way.
        for (int i = 0; i < round * 3000 && !feeder.finished(); ++i) spinOnce();
        while (!feeder.finished()) poll();
      }
      poll();
      EXPECT_EQ(torn, 0);
      EXPECT_LE(beforeCopies, copiedOut ? 0 : 1);
      EXPECT_EQ(sampleCopies, 1);
      EXPECT_EQ(f.grabber->state().generation, 2u);
    }
  }
}

// Retired while the host copies the latest frame out: the retire waits for
// the copy, then the frame is let go, and every later sample is skipped. The
// retire must come during the copy a few times.
TEST(GrabberMemory, RetiredWhileTheHostCopiesOutKeepsNothing) {
  constexpr size_t kBytes = 2 * 4 * kSlowRows;
  int duringTheCopy = 0;
  for (int round = 0; round < 50 && duringTheCopy < 3; ++round) {
    SCOPED_TRACE(round);
    Fed f;
    std::weak_ptr<PixelBuffer> fed;
    {
      auto pixels = slowToCopy(0x21);
      fed = pixels;
      f.feed(std::move(pixels));
    }
    std::vector<uint8_t> buffer(kBytes);
    std::atomic<int32_t> copied{99};
    std::thread host([&] {
      int64_t w = 0, h = 0;
      copied = f.grabber->copyLatest(buffer.data(), kBytes, w, h);
    });
    // The copy runs while the pixel buffer is locked.
    auto giveUp = Clock::now() + 10s;
    bool locked = false;
    while (copied == 99 && Clock::now() < giveUp)
      if (auto p = fed.lock(); p && p->baseAddress()) {
        locked = true;
        break;
      }
    bool copying = locked && copied == 99; // so the retire waits for the copy
    f.grabber->retire();
    host.join();
    EXPECT_EQ(copied.load(), 1) << "the copy under way ends whole";
    EXPECT_TRUE(uniform(buffer, 0x21));
    if (copying) ++duringTheCopy;
    int64_t w = 0, h = 0;
    EXPECT_EQ(f.grabber->state().latestWidth, 0);
    EXPECT_EQ(f.grabber->copyLatest(buffer.data(), kBytes, w, h), -2);
    EXPECT_TRUE(fed.expired()) << "the frame was let go";
    auto later = slowToCopy(0xd4);
    std::weak_ptr<PixelBuffer> skipped = later;
    f.feed(std::move(later));
    EXPECT_EQ(f.grabber->state().generation, 1u) << "a retired grabber skips every sample";
    EXPECT_TRUE(skipped.expired());
  }
  EXPECT_EQ(duringTheCopy, 3) << "retired during the copy";
}

} // namespace

// Every form of operator new counts on a thread that asks; all go to malloc,
// so that a request the process cannot have gives null to the nothrow forms.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
void *counted(std::size_t size) noexcept {
  if (countingAllocations) ++allocationCount;
  return std::malloc(size ? size : 1);
}
void *orThrow(void *p) {
  if (!p) throw std::bad_alloc();
  return p;
}
} // namespace
void *operator new(std::size_t size) { return orThrow(counted(size)); }
void *operator new[](std::size_t size) { return orThrow(counted(size)); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return counted(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return counted(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// The sanitizers' allocators give null for a request past their limit, as
// the system's does, instead of ending the process.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }
