// The panel's live updates and its actions: rows, status, password, switch
// and copy text; the buttons, the switch and the close button calling the
// host back on the main thread; updates before a show and after a second one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "frame/Post.h"
#include "host_panel.h"
#include "panel/Panel.h"
#include "vtos.h"

namespace {

using nlohmann::json;
using namespace vt::test;

const json green = rgb(79, 206, 124), amber = rgb(255, 185, 94);

// Takes the first card in the tree. In the standard layout that is the one with the ID, the switch
// and the password.
json mainCard(const json &w) { return viewOfClass(w["contentView"], "CardView"); }

// The second card is the rows card, and its second child, after the caption, is the box. This
// needs a standard panel with a rows title; at() throws if the card is not there.
json rowsBox(const json &w) {
  auto cards = findViews(w["contentView"], [](const json &v) { return v["class"] == "CardView"; });
  return cards.at(1)["subviews"].at(1);
}

// The status line is found by its height of 20, which no other label has in either layout, so the
// same lookup works for both. Giving another text field that height would break it.
json statusLine(const json &w) {
  return findViews(w["contentView"], [](const json &v) { return v["frame"][3] == 20 && v["kind"] == "textField"; })
      .at(0);
}

// Found by size as well: the 10 by 10 dot sits in the main card in one layout and directly in the
// content view in the other.
json statusDot(const json &w) {
  return findViews(w["contentView"], [](const json &v) { return v["frame"][2] == 10 && v["frame"][3] == 10; }).at(0);
}

json pasteboard() { return stateJson()["pasteboard"]; }

// One rows text and what it should turn into. Each tuple's last number is the row's bottom edge in
// the box, and height is shared by the case's rows.
struct RowCase {
  const char *name;
  std::string text;
  std::vector<std::tuple<std::string, std::string, double>> rows; // label, value, y
  double height;
};

// Keeps the main thread busy until `held` is cleared (at most 5 s), so that
// posted work runs only after the caller has moved on.
void holdMain(std::atomic<bool> &held) {
  // The flag is captured by reference, so the caller has to keep it alive until the main thread
  // has seen it cleared.
  vt::postToMain([&held] {
    // The deadline turns a flag that is never cleared into a slow test instead of a hang.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (held && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
}

// A host that shows the panel again when asked to quit.
void showAgain() {
  // The call is counted first, so a test can tell that the callback ran, and then the show is made
  // from inside it. The new panel gets Standard's own onQuit, not this function.
  quitCallback();
  Standard().show();
}

TEST(PanelRows, FillTheBoxInEqualRows) {
  twoXScreen();
  std::vector<RowCase> cases = {
      {"two rows", "A\tB\nC", {{"A", "B", 56}, {"C", "", 0}}, 56},
      {"CR LF ends no row", "A\tB\r\nC\tD", {{"A", "B\r\nC\tD", 0}}, 112},
      {"ten rows", "", {}, 11.2},
      {"empty", "", {}, 0},
      {"line feeds only", "\n\n", {}, 0},
      {"more rows than can show", "", {}, 4},
  };
  for (int i = 0; i < 10; ++i) {
    cases[2].text += "R" + std::to_string(i) + "\tV\n";
    cases[2].rows.emplace_back("R" + std::to_string(i), "V", 112 - 11.2 * (i + 1));
  }
  // Rows under 4 points high show nothing legible: the first 28 of 300 are kept.
  for (int i = 0; i < 300; ++i) {
    cases[5].text += "\nR" + std::to_string(i) + "\tV";
    if (i < 28) cases[5].rows.emplace_back("R" + std::to_string(i), "V", 112 - 4 * (i + 1));
  }
  runHost([&] {
    Standard().show();
    for (const auto &c : cases) {
      vt_panel_set_rows("Alt\tfüllt den Kasten"); // something to replace
      vt_panel_set_rows(c.text.c_str());
      auto box = rowsBox(keyWindow());
      auto views = box["subviews"];
      ASSERT_EQ(views.size(), c.rows.size() * 2) << c.name;
      for (size_t i = 0; i < c.rows.size(); ++i) {
        auto [label, value, y] = c.rows[i];
        auto l = views[2 * i], v = views[2 * i + 1];
        EXPECT_EQ(l["text"], label) << c.name << " row " << i;
        EXPECT_EQ(v["text"], value) << c.name << " row " << i;
        EXPECT_NEAR(l["frame"][1].get<double>(), y, 1e-9) << c.name << " row " << i;
        EXPECT_EQ(l["frame"][1], v["frame"][1]);
        EXPECT_NEAR(l["frame"][3].get<double>(), c.height, 1e-9) << c.name;
        EXPECT_EQ(l["frame"][0], 0);
        EXPECT_EQ(l["frame"][2], 140);
        EXPECT_EQ(v["frame"][0], 140);
        EXPECT_EQ(v["frame"][2], 328);
        expectFields(l, {{"font", inter(12.5)}, {"textColor", white(0.55)}, {"alignment", "left"},
                         {"lineBreakMode", "truncatingTail"}, {"maximumLines", 1}},
                     "row label");
        expectFields(v, {{"font", inter(12.5, "semibold")}, {"textColor", white(0.92)}, {"alignment", "left"},
                         {"lineBreakMode", "truncatingTail"}},
                     "row value");
      }
    }
    // The text is the library's once the call returns.
    std::atomic<bool> held{true};
    holdMain(held);
    char rows[] = "Kopiert\tvor der Rückkehr";
    vt_panel_set_rows(rows);
    std::memset(rows, 'x', sizeof rows - 1);
    held = false;
    EXPECT_FALSE(viewWithText(keyWindow()["contentView"], "vor der Rückkehr").is_null());
    vt_panel_set_rows("Version\t2.4\nModus\tLAN\nTechniker\tAnna Beispiel");
    onMain([] {});
    if (const char *out = std::getenv("VT_PANEL_PNG")) vtos_write_png(0, 0, (std::string(out) + "/rows.png").c_str());
  });
}

TEST(PanelStatus, TextAndDotTakeTheStatusColour) {
  twoXScreen();
  // Values outside 0 to 3 fall back to amber, on both sides of the range. The green, blue and red
  // entries between them make sure that amber is really set again and not just left over.
  const std::pair<int32_t, json> table[] = {
      {7, amber}, {1, green}, {2, rgb(92, 116, 255)}, {3, rgb(255, 115, 115)}, {0, amber}, {-1, amber}};
  runHost([&] {
    Standard().show();
    for (const auto &[status, colour] : table) {
      vt_panel_set_status("Verbunden mit Anna", status);
      auto w = keyWindow();
      auto line = statusLine(w);
      EXPECT_EQ(line["text"], "Verbunden mit Anna");
      EXPECT_EQ(line["textColor"], colour) << status;
      EXPECT_EQ(statusDot(w)["layer"]["backgroundColor"], colour) << status;
    }
  });
}

TEST(PanelSwitch, SetToggleSelectsWithoutCallingBackAndAClickCalls) {
  twoXScreen();
  runHost([] {
    Standard().show(); // starts on LAN
    // A non-zero value means ONLINE, so 5 selects segment 1 and not a segment that does not exist.
    vt_panel_set_toggle(5);
    auto control = viewOfClass(mainCard(keyWindow()), "SegmentedControl");
    EXPECT_EQ(control["selectedSegment"], 1);
    EXPECT_EQ(control["selectedSegmentBezelColor"], green);
    EXPECT_EQ(calls.toggle, 0) << "an update is not the user's switch";

    // A press goes the user's way through the control and must reach the host, unlike the update
    // above. The control is then read from a fresh tree, because the JSON taken earlier is a
    // snapshot.
    ASSERT_EQ(vtos_press("LAN"), 0);
    EXPECT_EQ(calls.toggle, 1);
    EXPECT_EQ(calls.lastToggle, 0);
    control = viewOfClass(mainCard(keyWindow()), "SegmentedControl");
    EXPECT_EQ(control["selectedSegment"], 0);
    EXPECT_EQ(control["selectedSegmentBezelColor"], white(0.2));

    ASSERT_EQ(vtos_press("ONLINE"), 0);
    EXPECT_EQ(calls.toggle, 2);
    EXPECT_EQ(calls.lastToggle, 1);
    EXPECT_EQ(viewOfClass(mainCard(keyWindow()), "SegmentedControl")["selectedSegmentBezelColor"], green);

    vt_panel_set_toggle(0);
    EXPECT_EQ(viewOfClass(mainCard(keyWindow()), "SegmentedControl")["selectedSegment"], 0);
    // Still 2 from the two presses: switching back by update is as silent as switching on was.
    EXPECT_EQ(calls.toggle, 2);
    EXPECT_FALSE(calls.offMain);
  });
}

// The close button's centre: 14 points in from the left, 14 below the top.
void clickClose(const json &w) {
  auto f = w["frame"];
  // Frames count y upwards and clicks count it downwards on a screen 900 high. A window whose top
  // edge is at 769 is therefore clicked at 900 - 769 + 14 = 145.
  vtos_click(f[0].get<double>() + 14, 900 - (f[1].get<double>() + f[3].get<double>()) + 14);
}

TEST(PanelActions, TheCloseButtonAsksTheHostAndTheWindowStays) {
  twoXScreen();
  runHost([] {
    Standard().show();
    auto w = keyWindow();
    clickClose(w);
    // Shows that the click really hit the close button, so that a missed click is not mistaken for
    // a missing callback.
    EXPECT_EQ(stateJson()["delivered"].back()["target"], "closeButton");
    EXPECT_EQ(calls.quit, 1);
    // Closing is left to the host: the button reports the wish, and the window has to be visible
    // afterwards.
    EXPECT_EQ(windowById(w["id"])["visible"], true);

    Standard quiet;
    quiet.onQuit = nullptr;
    quiet.show();
    auto second = keyWindow();
    clickClose(second);
    // The count is still the 1 from the first window.
    EXPECT_EQ(calls.quit, 1) << "a null onQuit is never called";
    EXPECT_EQ(windowById(second["id"])["visible"], true);
    EXPECT_FALSE(calls.offMain);
  });
}

TEST(PanelActions, ButtonsCallTheirCallbacksOnTheMainThread) {
  twoXScreen();
  runHost([] {
    Standard().show();
    ASSERT_EQ(vtos_press("\u2699"), 0);
    ASSERT_EQ(vtos_press("\u21bb"), 0);
    EXPECT_EQ(calls.options, 1);
    EXPECT_EQ(calls.refresh, 1);
    EXPECT_EQ(calls.quit, 0);

    Guided().show();
    ASSERT_EQ(vtos_press("Beenden"), 0);
    ASSERT_EQ(vtos_press("\u21bb"), 0);
    EXPECT_EQ(calls.quit, 1);
    // The counters run on across both windows: one refresh came from the standard panel and one
    // from the guided one.
    EXPECT_EQ(calls.refresh, 2);
    EXPECT_EQ(calls.options, 1);
    // The guided layout leaves the switch's and the options' callbacks as
    // they were: the earlier window's controls still reach the host.
    vt::test::onMain([] { vt::Panel::shared().doOptions(); });
    EXPECT_EQ(calls.options, 2);
    {
      // The callback pointers are read under the panel's lock, because this code is not running on
      // the main thread and a show may replace them.
      std::lock_guard guard(vt::Panel::shared().lock);
      EXPECT_EQ(vt::Panel::shared().onToggle, &toggleCallback);
    }
    EXPECT_FALSE(calls.offMain);
  });
}

// A control whose callback the host left null calls nothing at all, not
// another callback, and the panel and the loop go on: the next button still
// reaches its own callback.
TEST(PanelActions, AControlWhoseCallbackIsNullCallsNothingAndTheHostGoesOn) {
  struct Case {
    const char *name;
    std::function<void(Standard &)> leaveOut;
    const char *press;
  };
  const Case cases[] = {
      {"options", [](Standard &a) { a.onOptions = nullptr; }, "\u2699"},
      {"toggle", [](Standard &a) { a.onToggle = nullptr; }, "ONLINE"},
  };
  twoXScreen();
  runHost([&] {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      calls.quit = calls.options = calls.refresh = calls.toggle = 0;
      Standard args;
      c.leaveOut(args);
      args.show();
      ASSERT_EQ(vtos_press(c.press), 0);
      vt::test::onMain([] {});
      EXPECT_EQ(calls.quit + calls.options + calls.refresh + calls.toggle, 0);
      ASSERT_EQ(vtos_press("\u21bb"), 0);
      EXPECT_EQ(calls.refresh, 1) << "the panel went on";
    }
  });
}

TEST(PanelActions, AHostMayShowThePanelAgainFromItsQuitCallback) {
  twoXScreen();
  runHost([] {
    Standard args;
    args.onQuit = showAgain;
    args.show();
    auto first = keyWindow();
    // The callback runs while the first window is still handling its click, so the panel must cope
    // with being rebuilt in the middle of its own action.
    clickClose(first);
    auto second = keyWindow();
    EXPECT_EQ(calls.quit, 1);
    EXPECT_NE(second["id"], first["id"]) << "shown again from the callback";
    // The same is tried through the guided layout's quit button, the other way to reach onQuit.
    Guided guided;
    guided.onQuit = showAgain;
    guided.show();
    auto third = keyWindow();
    ASSERT_EQ(vtos_press("Beenden"), 0);
    EXPECT_EQ(calls.quit, 2);
    EXPECT_NE(keyWindow()["id"], third["id"]);
  });
}

TEST(PanelActions, CopyPutsTheCopyTextOnThePasteboard) {
  twoXScreen();
  runHost([] {
    Standard args;
    args.show();
    ASSERT_EQ(vtos_press("Zugangsdaten kopieren"), 0);
    EXPECT_EQ(pasteboard()["text"], args.copyText);

    vt_panel_set_copytext("Neuer Text");
    ASSERT_EQ(vtos_press("Zugangsdaten kopieren"), 0);
    EXPECT_EQ(pasteboard()["text"], "Neuer Text");

    vtos_pasteboard_put_image(); // another application copies a picture
    vt_panel_set_copytext("");
    int64_t before = pasteboard()["changeCount"];
    ASSERT_EQ(vtos_press("Zugangsdaten kopieren"), 0);
    auto after = pasteboard();
    EXPECT_EQ(after["text"], "") << "an empty plain text, not none";
    EXPECT_EQ(after["types"], (json{"public.utf8-plain-text"})) << "cleared first";
    EXPECT_EQ(after["changeCount"], before + 1) << "a clear (a write does not move the count)";
  });
}

TEST(PanelActions, PermissionsOpensTheScreenRecordingListAndCallsNoHost) {
  twoXScreen();
  runHost([] {
    Guided().show();
    ASSERT_EQ(vtos_press("Bildschirmfreigabe erlauben"), 0);
    auto opened = stateJson()["openedURLs"];
    ASSERT_EQ(opened.size(), 1u);
    auto url = opened[0].get<std::string>();
    // Only the scheme and the final anchor are checked; the part of the address between them is
    // left open.
    EXPECT_TRUE(url.starts_with("x-apple.systempreferences:")) << url;
    EXPECT_TRUE(url.ends_with("?Privacy_ScreenCapture")) << url;
    EXPECT_EQ(calls.quit + calls.refresh + calls.options + calls.toggle, 0);
  });
}

TEST(PanelUpdates, PasswordReachesTheLabelOnlyWhereTheLayoutLetsIt) {
  twoXScreen();
  runHost([] {
    Standard().show();
    vt_panel_set_password("zz99yy");
    EXPECT_FALSE(viewWithText(mainCard(keyWindow()), "zz99yy").is_null()) << "standard layout";

    Guided withRefresh;
    withRefresh.show();
    vt_panel_set_password("qq11rr");
    EXPECT_FALSE(viewWithText(keyWindow()["contentView"], "qq11rr").is_null()) << "guided, with refresh";

    Guided without;
    // Leaving out onRefresh does more than remove the button in the guided layout: later passwords
    // are ignored as well. The standard layout has no such condition.
    without.onRefresh = nullptr;
    without.show();
    vt_panel_set_password("never");
    auto w = keyWindow();
    // Both sides are checked: the old password is still there and the new one is nowhere, so an
    // emptied label would fail too.
    EXPECT_FALSE(viewWithText(w["contentView"], without.pwValue).is_null()) << "unchanged without refresh";
    EXPECT_TRUE(viewWithText(w["contentView"], "never").is_null());
  });
}

TEST(PanelUpdates, BeforeAnyShowOnlyTheStatusTextAndCopyTextStay) {
  twoXScreen();
  runHost([] {
    vt_panel_set_toggle(1);
    vt_panel_set_password("früh");
    vt_panel_set_rows("Früh\t1");
    vt_panel_set_status("Bereit", 1);
    vt_panel_set_copytext("vorher");
    // Waits for the five updates, so that the empty window list is their result and not just a
    // sign that they have yet to run.
    onMain([] {});
    EXPECT_TRUE(windowsJson().empty()) << "no update builds a window";
    onMain([] { EXPECT_EQ(vt::Panel::shared().copyText, "vorher"); });

    Standard args;
    // The show asks for LAN while the early update asked for ONLINE, so an update that had been
    // kept would be visible in the switch.
    args.toggleOnline = 0;
    args.show();
    auto w = keyWindow();
    auto line = statusLine(w);
    EXPECT_EQ(line["text"], "Bereit") << "the text stays";
    // Status 1 would have been green. The text outlives the show while the colour starts again at
    // amber.
    EXPECT_EQ(line["textColor"], amber) << "the show resets the colour";
    EXPECT_EQ(statusDot(w)["layer"]["backgroundColor"], amber);
    EXPECT_EQ(viewOfClass(mainCard(w), "SegmentedControl")["selectedSegment"], 0);
    EXPECT_TRUE(viewWithText(w["contentView"], "früh").is_null());
    EXPECT_TRUE(rowsBox(w)["subviews"].empty()) << "rows sent before the show are not kept";
    ASSERT_EQ(vtos_press("Zugangsdaten kopieren"), 0);
    // The early copy text was stored, as the check above shows, but it lasts only until a show
    // brings its own.
    EXPECT_EQ(pasteboard()["text"], args.copyText) << "the show's own copy text";
  });
}

// Updates after a second show reach nothing of the first one's window.
void expectOutOfReach(const json &old, const std::string &what) {
  // The old window must be a standard one with switch, password and rows card that started on LAN.
  // The three updates then aim at parts the new window lacks, so a reference kept to the old parts
  // would give itself away.
  vt_panel_set_toggle(1);
  vt_panel_set_password("neu123");
  vt_panel_set_rows("Neu\tZeile");
  onMain([] {});
  // The old window is looked up by its id because the key window is now the newer one.
  auto before = windowById(old["id"]);
  EXPECT_EQ(before["visible"], true) << what << ": not closed or hidden by the panel";
  auto oldCard = mainCard(before);
  EXPECT_EQ(viewOfClass(oldCard, "SegmentedControl")["selectedSegment"], 0) << what << ": the old switch";
  EXPECT_TRUE(viewWithText(oldCard, "neu123").is_null()) << what << ": the old password";
  EXPECT_TRUE(rowsBox(before)["subviews"].empty()) << what << ": the old rows box";
}

TEST(PanelUpdates, ASecondShowLeavesTheOldWindowOnScreenAndOutOfReach) {
  twoXScreen();
  runHost([] {
    Standard full, plain;
    plain.subValue = plain.rowsTitle = "";
    plain.hasToggle = 0;
    Guided guided;
    // Without refresh the guided panel does not take passwords either, so it offers no target for
    // any of the three updates.
    guided.onRefresh = nullptr;

    full.show();
    auto old = keyWindow();
    guided.show();
    ASSERT_NE(keyWindow()["id"], old["id"]);
    expectOutOfReach(old, "standard, then guided");
    vt_panel_set_status("Getrennt", 3);
    EXPECT_EQ(statusLine(keyWindow())["text"], "Getrennt") << "the status line moved into the new window";

    full.show();
    old = keyWindow();
    plain.show();
    keyWindow();
    expectOutOfReach(old, "standard, then a plain standard");
  });
}

TEST(PanelUpdates, ShowsAndCopiesFromManyThreadsAtOnce) {
  twoXScreen();
  runHost([] {
    Standard().show();
    keyWindow();
    std::atomic<bool> stop{false};
    // Presses the copy button without pause while windows are being replaced. The results are
    // ignored, because a press may well fall between two panels.
    std::thread presser([&] {
      while (!stop) vtos_press("Zugangsdaten kopieren");
    });
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t)
      hosts.emplace_back([t] {
        // Four threads with three shows each make twelve rebuilds. The switch is off, on and off
        // again, so the parts of the panel change from one show to the next.
        for (int i = 0; i < 3; ++i) {
          Standard args;
          args.copyText = "Text " + std::to_string(t);
          args.hasToggle = i % 2;
          args.show();
          vt_panel_set_copytext(args.copyText.c_str());
          vt_panel_set_status("läuft", i % 4);
        }
      });
    for (auto &h : hosts) h.join();
    // The presser is stopped after the hosts have been joined, so it keeps pressing for as long as
    // they post.
    stop = true;
    presser.join();
    // The shows posted so far run first, however slow the machine, so that
    // the last press searches a settled panel within its own deadline.
    vt::test::onMain([] {}, 60);
    ASSERT_EQ(vtos_press("Zugangsdaten kopieren"), 0);
    // Which thread comes last is open, so only the common start of the text can be checked.
    EXPECT_TRUE(pasteboard()["text"].get<std::string>().starts_with("Text "));
  });
}

} // namespace
