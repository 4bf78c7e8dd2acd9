// The consent dialog: its window and texts, the answers, the deadline and the
// caller's wait running out. The host asks on threads of its own while the
// main thread runs the loop; the local user answers through the control API.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include <sched.h>

#include "VtNative.h"
#include "frame/Post.h"
#include "notices/ConsentController.h"
#include "support/desk.h"
#include "support/host.h"
#include "vtos.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

const char *const dialogTitle = "Veltrane — Fernwartung";

void twoXScreen() {
  vt::test::configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 2}]})");
}

std::vector<json> dialogs() {
  std::vector<json> found;
  for (auto &w : vt::test::windowsJson())
    if (w["title"] == dialogTitle) found.push_back(w);
  return found;
}

// Waits until `count` dialogs are shown; the shown ones, front to back.
std::vector<json> waitForDialogs(size_t count = 1) {
  auto until = Clock::now() + 10s;
  while (Clock::now() < until) {
    auto shown = dialogs();
    std::erase_if(shown, [](const json &w) { return !w["visible"].get<bool>(); });
    if (shown.size() >= count) return shown;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "no " << count << " consent dialogs came up";
  return {};
}

std::future<int32_t> ask(std::string name, int32_t seconds) {
  return std::async(std::launch::async, [name, seconds] { return vt_consent_ask(name.c_str(), seconds); });
}

std::string headline(const json &window) {
  return vt::test::findViews(window["contentView"], [](const json &v) {
           return v["kind"] == "textField" && v["font"]["weight"] == "bold";
         }).at(0)["text"];
}

TEST(Consent, DialogWindowTextsAndControls) {
  twoXScreen();
  vt::test::runHost([] {
    auto answer = ask("Technik Müller", 30);
    auto window = waitForDialogs().at(0);
    EXPECT_EQ(window["level"], 8);
    EXPECT_EQ(window["styleMask"], 1) << "titled only: no close, minimise or resize control";
    EXPECT_EQ(window["key"], true);
    EXPECT_EQ(window["releasedWhenClosed"], false);
    EXPECT_EQ(window["sharingType"], 1) << "the platform's default";
    EXPECT_EQ(window["collectionBehavior"], 0);
    auto frame = window["frame"];
    EXPECT_EQ(frame[2], 520);
    EXPECT_EQ(frame[3], 220 + 28) << "content 220 high under the title bar";
    EXPECT_DOUBLE_EQ(frame[0].get<double>(), (1440 - 520) / 2.0) << "centred";
    EXPECT_EQ(vt::test::stateJson()["active"], true);

    auto content = window["contentView"];
    ASSERT_EQ(content["subviews"].size(), 4u);
    auto head = content["subviews"][0];
    EXPECT_EQ(head["text"], "Technik Müller möchte sich auf diesen Mac aufschalten");
    EXPECT_EQ(head["font"], (json{{"family", "Inter"}, {"size", 15}, {"weight", "bold"}}));
    EXPECT_EQ(head["frame"], (json{24, 150, 472, 24}));
    auto body = content["subviews"][1];
    EXPECT_EQ(body["text"], "Erlauben Sie die Fernwartung? Ohne Ihre Antwort wird der Zugriff nach Ablauf der Frist "
                            "automatisch abgelehnt.");
    EXPECT_EQ(body["font"], (json{{"family", "Inter"}, {"size", 13}, {"weight", "regular"}}));
    EXPECT_EQ(body["lineBreakMode"], "wordWrapping");
    EXPECT_EQ(body["frame"], (json{24, 84, 472, 56}));
    EXPECT_GE(body["lines"].size(), 2u) << "wraps within its width";
    auto allow = content["subviews"][2], deny = content["subviews"][3];
    EXPECT_EQ(allow["title"], "Zulassen");
    EXPECT_EQ(allow["frame"], (json{280, 24, 100, 32}));
    EXPECT_EQ(allow["bezelStyle"], 1);
    EXPECT_EQ(allow["keyEquivalent"], "");
    EXPECT_EQ(deny["title"], "Ablehnen");
    EXPECT_EQ(deny["frame"], (json{388, 24, 100, 32}));
    EXPECT_EQ(deny["bezelStyle"], 1);
    EXPECT_EQ(deny["keyEquivalent"], "\x1b");

    if (const char *out = std::getenv("VT_NOTICES_PNG")) vtos_write_png(0, 0, (std::string(out) + "/consent.png").c_str());
    vtos_key(53, 1, 0);
    vtos_key(53, 0, 0);
    EXPECT_EQ(answer.get(), 3);
  });
}

struct Answer {
  const char *how;
  std::function<void()> act;
  int32_t result;
};

TEST(Consent, EachAnswerGivesItsCodeAndClosesTheDialog) {
  twoXScreen();
  const Answer answers[] = {
      {"Zulassen", [] { ASSERT_EQ(vtos_press("Zulassen"), 0); }, 2},
      {"Ablehnen", [] { ASSERT_EQ(vtos_press("Ablehnen"), 0); }, 3},
      {"Escape",
       [] {
         vtos_key(53, 1, 0);
         vtos_key(53, 0, 0);
       },
       3},
  };
  vt::test::runHost([&] {
    for (const auto &a : answers) {
      auto answer = ask("Anna", 30);
      waitForDialogs();
      a.act();
      ASSERT_EQ(answer.wait_for(5s), std::future_status::ready) << a.how;
      EXPECT_EQ(answer.get(), a.result) << a.how;
      vt::test::onMain([] {});
      EXPECT_TRUE(dialogs().empty()) << a.how << ": the dialog is closed and let go";
    }
  });
}

TEST(Consent, NoAnswerGivesFourOnceTheDialogsDeadlinePassed) {
  twoXScreen();
  vt::test::runHost([] {
    auto start = Clock::now();
    int32_t result = vt_consent_ask("Anna", 2);
    double waited = std::chrono::duration<double>(Clock::now() - start).count();
    // 4 comes only from the dialog's timer; the caller's own wait would end
    // with 3 at 4 s.
    EXPECT_EQ(result, 4);
    EXPECT_GT(waited, 1.9) << "not before the dialog's deadline";
    vt::test::onMain([] {});
    EXPECT_TRUE(dialogs().empty());
  });
}

// The timer takes the deadline as it is: with none left, the dialog's own
// outcome comes at once, before the caller's wait (seconds + 2) ends.
TEST(Consent, NoTimeToAnswerGivesFourAtOnce) {
  twoXScreen();
  vt::test::runHost([] {
    for (int32_t seconds : {0, -1}) {
      auto start = Clock::now();
      EXPECT_EQ(vt_consent_ask("Anna", seconds), 4) << seconds;
      EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.9) << seconds;
    }
  });
}

TEST(Consent, AnEmptyNameKeepsTheHeadlinesLeadingSpace) {
  twoXScreen();
  vt::test::runHost([] {
    auto answer = ask("", 30);
    EXPECT_EQ(headline(waitForDialogs().at(0)), " möchte sich auf diesen Mac aufschalten");
    vtos_press("Ablehnen");
    EXPECT_EQ(answer.get(), 3);
  });
}

TEST(Consent, ABusyMainThreadMakesTheWaitRunOutAndTheDialogClosesLater) {
  twoXScreen();
  vt::test::runHost([] {
    std::atomic<bool> busy{true};
    vt::postToMain([&] {
      std::this_thread::sleep_for(4500ms); // past 1 + 2 s
      busy = false;
    });
    auto start = Clock::now();
    int32_t result = vt_consent_ask("Anna", 1);
    double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(result, 3);
    EXPECT_TRUE(busy) << "the call returned while the main thread was still held";
    EXPECT_GT(waited, 2.7);
    vt::test::onMain([] {});
    EXPECT_TRUE(dialogs().empty()) << "built and closed in the same turn";
  });
}

// Runs `work` on a thread that shares one CPU with the main thread and has
// the idle scheduling class: whatever it posts to the main queue runs at once,
// before `work` goes on. So the dialog of a deadline already past is built and
// its own timer fires before the caller looks at its semaphore.
void behindTheMainThread(const std::function<void()> &work) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  vt::test::onMain([&] { ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0); });
  std::thread([&] {
    sched_param idle{};
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    ASSERT_EQ(sched_setscheduler(0, SCHED_IDLE, &idle), 0);
    work();
  }).join();
  vt::test::onMain([&] { sched_setaffinity(0, sizeof allowed, &allowed); });
}

TEST(Consent, ADeadlineAlreadyPastRefusesAtOnce) {
  twoXScreen();
  vt::test::runHost([] {
    const int32_t past[] = {-2, -3, -100, INT32_MIN};
    for (int32_t seconds : past) {
      auto start = Clock::now();
      EXPECT_EQ(vt_consent_ask("Anna", seconds), 3) << seconds;
      EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.5) << seconds;
    }
    // Also when the dialog's own timer has fired before the caller waits.
    behindTheMainThread([&] {
      for (int32_t seconds : past) EXPECT_EQ(vt_consent_ask("Anna", seconds), 3) << seconds << ", timer first";
    });
    vt::test::onMain([] {});
    vt::test::onMain([] {});
    EXPECT_TRUE(dialogs().empty());
  });
}

TEST(Consent, OnTheMainThreadRefusesAtOnceAndShowsNothing) {
  auto start = Clock::now();
  EXPECT_EQ(vt_consent_ask("Anna", 30), 3);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.5);
  vt::test::runHost([] {
    vt::test::onMain([] {});
    EXPECT_TRUE(dialogs().empty());
  });
}

TEST(Consent, TheFirstOutcomeWinsAndSignalsOnce) {
  vt::test::runHost([] {
    auto controller = std::make_shared<vt::ConsentController>();
    vt::test::onMain([&] {
      controller->build("Anna", 0); // the timer is due at once
      controller->allow();
    });
    vt::test::onMain([] {}); // the timer would have fired by now
    vt::test::onMain([&] { controller->finish(4); });
    EXPECT_EQ(controller->outcome, 2);
    EXPECT_TRUE(controller->sema.wait(os::dispatch::after(0)));
    EXPECT_FALSE(controller->sema.wait(os::dispatch::after(0.2))) << "signalled a second time";
    EXPECT_FALSE(controller->window);
    EXPECT_FALSE(controller->timer);
  });
}

TEST(Consent, ConcurrentAsksGetADialogEach) {
  twoXScreen();
  vt::test::runHost([] {
    auto anna = ask("Anna", 30), ben = ask("Ben", 30);
    auto shown = waitForDialogs(2);
    ASSERT_EQ(shown.size(), 2u);
    bool annaFront = headline(shown[0]).starts_with("Anna");
    ASSERT_EQ(vtos_press("Zulassen"), 0); // the frontmost dialog
    auto &first = annaFront ? anna : ben;
    EXPECT_EQ(first.get(), 2);
    waitForDialogs(1);
    vtos_key(53, 1, 0); // the other one is key now
    vtos_key(53, 0, 0);
    EXPECT_EQ((annaFront ? ben : anna).get(), 3);
  });
}

} // namespace
