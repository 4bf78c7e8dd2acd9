// The desktop's general pasteboard: change count, types, refused writes.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "os/pasteboard.h"
#include "support/host.h"
#include "vtos.h"

namespace {

using os::Pasteboard;

// As on the platform, the count follows ownership: a clear moves it, a
// write does not.
TEST(Pasteboard, TheChangeCountGrowsWithEveryClearNotWithAWrite) {
  auto pb = Pasteboard::generalPasteboard();
  int64_t start = pb->changeCount();
  EXPECT_EQ(pb->clearContents(), start + 1);
  ASSERT_TRUE(pb->setString("eins", Pasteboard::typeString));
  EXPECT_EQ(pb->changeCount(), start + 1);
  ASSERT_TRUE(pb->setString("zwei", Pasteboard::typeString));
  EXPECT_EQ(pb->changeCount(), start + 1);
  EXPECT_EQ(vtos_pasteboard_put_image(), 0) << "another application copies";
  EXPECT_EQ(pb->changeCount(), start + 2);
  ASSERT_TRUE(pb->setString("zwei", Pasteboard::typeString));
  EXPECT_EQ(pb->stringForType(Pasteboard::typeString), "zwei");
  EXPECT_EQ(pb->types(), (std::vector<std::string>{Pasteboard::typePNG, Pasteboard::typeString}));
}

TEST(Pasteboard, ClearingEmptiesItAndAStringIsOnlyWrittenAsPlainText) {
  auto pb = Pasteboard::generalPasteboard();
  ASSERT_TRUE(pb->setString("text", Pasteboard::typeString));
  pb->clearContents();
  EXPECT_FALSE(pb->stringForType(Pasteboard::typeString));
  EXPECT_TRUE(pb->types().empty());

  int64_t count = pb->changeCount();
  // A string offered as PNG is refused as a whole: the count stands still and no type appears.
  EXPECT_FALSE(pb->setString("text", Pasteboard::typePNG));
  EXPECT_EQ(pb->changeCount(), count);
  EXPECT_TRUE(pb->types().empty());
}

TEST(Pasteboard, IllFormedTextIsStoredWithReplacementCharacters) {
  auto pb = Pasteboard::generalPasteboard();
  pb->clearContents();
  // The literals are split because a hex escape takes in as many hex digits as follow, and b is
  // one. The byte ff never occurs in UTF-8, and e2 82 is a three-byte character cut short. Each
  // becomes one replacement character, ef bf bd, so the two cut bytes give one and not two.
  ASSERT_TRUE(pb->setString("a\xff" "b\xe2\x82", Pasteboard::typeString));
  EXPECT_EQ(pb->stringForType(Pasteboard::typeString), "a\xef\xbf\xbd" "b\xef\xbf\xbd");
  // Which no application could have handed it: counted against the call.
  auto state = vt::test::stateJson();
  // The text is broken in two places, but the count goes by calls, so it is 1.
  EXPECT_EQ(state["textViolations"], 1);
  EXPECT_EQ(state["textViolationCalls"], nlohmann::json::array({"os::Pasteboard::setString"}));
  vt::test::acceptViolations();
}

TEST(Pasteboard, ARefusedWriteChangesNothing) {
  auto pb = Pasteboard::generalPasteboard();
  pb->clearContents();
  // The fault stays on until it is set to 0 below, so it refuses the string, the data and the
  // image in turn.
  ASSERT_EQ(vtos_fault("pasteboard.refuse", 1, 0), 0);
  int64_t count = pb->changeCount();
  EXPECT_FALSE(pb->setString("text", Pasteboard::typeString));
  EXPECT_FALSE(pb->setData({1, 2}, Pasteboard::typePNG));
  EXPECT_EQ(pb->changeCount(), count);
  EXPECT_TRUE(pb->types().empty());
  // The control API meets the same refusal and reports it as -1, where a success gives 0.
  EXPECT_EQ(vtos_pasteboard_put_image(), -1);
  EXPECT_TRUE(pb->types().empty());

  ASSERT_EQ(vtos_fault("pasteboard.refuse", 0, 0), 0);
  EXPECT_TRUE(pb->setString("text", Pasteboard::typeString));
}

TEST(Pasteboard, AnImageFromTheControlApiReplacesTheText) {
  auto pb = Pasteboard::generalPasteboard();
  ASSERT_TRUE(pb->setString("text", Pasteboard::typeString));
  int64_t count = pb->changeCount();
  ASSERT_EQ(vtos_pasteboard_put_image(), 0);
  // Only growth is asked for, so the number of steps that an image takes is left open.
  EXPECT_GT(pb->changeCount(), count);
  EXPECT_FALSE(pb->stringForType(Pasteboard::typeString));
  EXPECT_EQ(pb->types(), std::vector<std::string>{Pasteboard::typePNG});
}

TEST(Pasteboard, TheStateListsTextAndChangeCount) {
  auto pb = Pasteboard::generalPasteboard();
  pb->clearContents();
  auto empty = vt::test::stateJson()["pasteboard"];
  // An empty pasteboard shows null as its text, not an empty string.
  EXPECT_TRUE(empty["text"].is_null());
  ASSERT_TRUE(pb->setString("Grüße", Pasteboard::typeString));
  auto state = vt::test::stateJson()["pasteboard"];
  EXPECT_EQ(state["text"], "Grüße");
  EXPECT_EQ(state["changeCount"], pb->changeCount());
  EXPECT_EQ(state["types"], nlohmann::json::array({Pasteboard::typeString}));
}

TEST(Pasteboard, ClearingWritersOnSeveralThreadsEachCountOnce) {
  auto pb = Pasteboard::generalPasteboard();
  int64_t start = pb->changeCount();
  constexpr int kThreads = 4, kWrites = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        pb->clearContents();
        pb->setString(std::to_string(t), Pasteboard::typeString);
        pb->stringForType(Pasteboard::typeString);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(pb->changeCount(), start + kThreads * kWrites);
  EXPECT_LE(pb->types().size(), 1u); // at most one plain text, however many wrote it
}

} // namespace

namespace {

// Reads of the text follow the access behaviour; detecting the types never
// asks.
TEST(Pasteboard, ReadsFollowTheAccessBehaviourAndDetectingNeverAsks) {
  struct Case {
    const char *access;
    bool alertDenied;
    Pasteboard::AccessBehavior behaviour;
    Pasteboard::StringRead::Status status;
    int64_t prompts; // for the one read
  };
  using S = Pasteboard::StringRead::Status;
  using B = Pasteboard::AccessBehavior;
  const Case cases[] = {
      {"allow", false, B::AlwaysAllow, S::Text, 0},
      {"ask", false, B::Ask, S::Text, 1},
      {"ask", true, B::Ask, S::Denied, 1},
      {"deny", false, B::AlwaysDeny, S::Denied, 0},
  };
  auto pb = Pasteboard::generalPasteboard();
  pb->clearContents();
  ASSERT_TRUE(pb->setString("geheim", Pasteboard::typeString));
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.access) + (c.alertDenied ? " denied" : ""));
    vt::test::configure(std::string(R"({"pasteboardAccess": ")") + c.access + "\"}");
    ASSERT_EQ(vtos_fault("pasteboard.alertDenied", c.alertDenied, 0), 0);
    EXPECT_EQ(pb->accessBehavior(), c.behaviour);
    int64_t before = vt::test::stateJson()["promptsTotal"];
    EXPECT_EQ(pb->detectTypes({Pasteboard::typeString, Pasteboard::typePNG}),
              std::vector<std::string>{Pasteboard::typeString});
    EXPECT_EQ(vt::test::stateJson()["promptsTotal"], before) << "detecting asked";
    auto read = pb->readString(Pasteboard::typeString);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.text, c.status == S::Text ? "geheim" : "");
    auto state = vt::test::stateJson();
    EXPECT_EQ(state["promptsTotal"], before + c.prompts);
    if (c.prompts) {
      EXPECT_EQ(state["prompts"].back(), "pasteboard");
    }
    EXPECT_EQ(state["pasteboard"]["text"], "geheim") << "the control API reads without asking";
  }
}

} // namespace
