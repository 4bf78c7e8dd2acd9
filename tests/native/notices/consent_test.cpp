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
#include "os/gfx.h"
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

// Activation is a request the system may decline: the dialog comes up in
// front of the active application's window all the same, though not key
// (Escape goes to that application), and the person's click answers it.
TEST(Consent, WhenActivationIsRefusedTheDialogIsInFrontAndAClickAnswers) {
  twoXScreen();
  vt::test::configure(R"({"activation": "refused"})");
  vt::test::runHost([] {
    int32_t other = vtos_place_window(0, 0, 1440, 900, 8); // the active application, at the dialog's level
    ASSERT_GT(other, 0);
    auto answer = ask("Anna", 30);
    auto shown = waitForDialogs();
    ASSERT_EQ(shown.size(), 1u);
    auto state = vt::test::stateJson();
    EXPECT_EQ(state["active"], false);
    EXPECT_GE(state["activationRequests"], 1);
    EXPECT_TRUE(state["keyWindow"].is_null()) << "not made key";
    auto windows = vt::test::windowsJson();
    std::vector<json> visible;
    for (const auto &w : windows)
      if (w["visible"].get<bool>()) visible.push_back(w);
    ASSERT_GE(visible.size(), 2u);
    EXPECT_EQ(visible[0]["title"], dialogTitle) << "in front of the other application's window";
    vtos_key(53, 1, 0); // Escape reaches the active application, not the dialog
    vtos_key(53, 0, 0);
    EXPECT_EQ(vtos_wait_events(5), 0);
    EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);
    ASSERT_EQ(vtos_press("Zulassen"), 0);
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.get(), 2);
    EXPECT_EQ(vtos_window_clicks(other), 0);
    EXPECT_EQ(vt::test::stateJson()["active"], true) << "the click activated the application";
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

// The width a headline's text takes on its label's one line.
double headlineWidth(const std::string &text) {
  os::gfx::TextAttributes bold;
  bold.font = os::gfx::Font::boldSystem(15);
  return os::gfx::AttributedString(text, bold).boundingSize({0, 0}).width;
}

// A long name is shortened with "…" so that the question shows whole, cut
// between characters and by no more than it must; a name that fits is left
// as it is.
TEST(Consent, ALongNameIsShortenedSoTheWholeQuestionShows) {
  const std::string tail = " möchte sich auf diesen Mac aufschalten";
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character
  struct Case {
    std::string name;
    bool fits;
    size_t unit; // bytes of each repeated character (0: not one repeated character)
  };
  std::string repeated(60, 'W'), accents, families;
  for (int i = 0; i < 80; ++i) accents += "e\u0301"; // e and a combining acute: one character
  for (int i = 0; i < 40; ++i) families += family;
  const Case cases[] = {
      {"Anna", true, 0},
      {"Technik Müller GmbH", true, 0},
      {"Maximilian Alexander von Hohenzollern-Sigmaringen, Technischer Kundendienst Süd", false, 0},
      {repeated, false, 1},
      {accents, false, 3},
      {families, false, family.size()},
  };
  twoXScreen();
  vt::test::runHost([&] {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      auto answer = ask(c.name, 30);
      auto window = waitForDialogs().at(0);
      auto label = vt::test::findViews(window["contentView"], [](const json &v) {
                     return v["kind"] == "textField" && v["font"]["weight"] == "bold";
                   }).at(0);
      const std::string text = label["text"];
      const double room = label["frame"][2].get<double>() - 4; // the label's text insets
      EXPECT_LE(headlineWidth(text), room) << text;
      ASSERT_GE(text.size(), tail.size());
      EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
      if (c.fits) {
        EXPECT_EQ(text, c.name + tail);
      } else {
        const std::string ellipsis = "…";
        std::string shown = text.substr(0, text.size() - tail.size());
        ASSERT_GE(shown.size(), ellipsis.size());
        ASSERT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis) << text;
        shown.resize(shown.size() - ellipsis.size());
        EXPECT_GT(shown.size(), 0u) << "the name is not shown at all";
        ASSERT_EQ(c.name.substr(0, shown.size()), shown) << "not the name's beginning";
        // Cut between characters, and one character more would not fit.
        size_t next = c.unit;
        if (c.unit) {
          EXPECT_EQ(shown.size() % c.unit, 0u) << "cut inside a character";
        } else {
          next = 1;
          while ((static_cast<unsigned char>(c.name[shown.size() + next]) & 0xc0) == 0x80) ++next;
        }
        EXPECT_GT(headlineWidth(c.name.substr(0, shown.size() + next) + ellipsis + tail), room)
            << "more of the name fits: " << text;
      }
      vtos_press("Ablehnen");
      EXPECT_EQ(answer.get(), 3);
      vt::test::onMain([] {});
    }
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
