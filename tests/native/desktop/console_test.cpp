// The console-user exports over the session store.
#include <gtest/gtest.h>

#include <string>

#include "VtNative.h"
#include "support/host.h"
#include "vtos.h"

namespace {

struct Console {
  // Raw JSON, pasted unquoted into the configuration, so null stands for no user and an object for
  // a user.
  const char *consoleUser; // the configuration's "consoleUser"
  int32_t uid;
  const char *name; // null: none
};

class ConsoleUser : public testing::TestWithParam<Console> {};

TEST_P(ConsoleUser, UidAndNameFollowTheSessionStore) {
  vt::test::configure(std::string(R"({"consoleUser": )") + GetParam().consoleUser + "}");
  EXPECT_EQ(vt_console_uid(), GetParam().uid);
  char *name = vt_console_username();
  if (GetParam().name) {
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, GetParam().name);
  } else {
    // The message is streamed only when the check fails, and then name is not null.
    EXPECT_EQ(name, nullptr) << name;
  }
  vt_free_string(name);
}

// An empty name or exactly "loginwindow" counts as nobody: uid -1 and no name, even with uid 501.
// "LoginWindow" is an ordinary user, and root shows that uid 0 alone does not mean nobody.
// 2147483647 is the largest uid an int32_t can return; from 2147483648 on the uid is -1 but the
// name is still given, so -1 alone does not prove that no one is logged in.
INSTANTIATE_TEST_SUITE_P(
    Users, ConsoleUser,
    testing::Values(Console{"null", -1, nullptr}, Console{R"({"name": "loginwindow", "uid": 0})", -1, nullptr},
                    Console{R"({"name": "", "uid": 501})", -1, nullptr},
                    Console{R"({"name": "LoginWindow", "uid": 502})", 502, "LoginWindow"},
                    Console{R"({"name": "anna", "uid": 501})", 501, "anna"},
                    Console{R"({"name": "root", "uid": 0})", 0, "root"},
                    Console{R"({"name": "edge", "uid": 2147483647})", 2147483647, "edge"},
                    Console{R"({"name": "wide", "uid": 2147483648})", -1, "wide"},
                    Console{R"({"name": "wide", "uid": 4294967294})", -1, "wide"}));

// 4294967296 is 2^32, one past the largest unsigned 32-bit value. The last check shows that a
// refused configuration leaves the earlier one in force.
TEST(ConsoleUserConfiguration, AUidOutsideThirtyTwoUnsignedBitsIsRefused) {
  vt::test::configure(R"({"consoleUser": {"name": "anna", "uid": 501}})");
  EXPECT_EQ(vtos_configure(R"({"consoleUser": {"name": "x", "uid": -2}})"), -1);
  EXPECT_EQ(vtos_configure(R"({"consoleUser": {"name": "x", "uid": 4294967296}})"), -1);
  EXPECT_EQ(vtos_configure(R"({"consoleUser": {"name": "x", "uid": 1.5}})"), -1);
  EXPECT_EQ(vt_console_uid(), 501);
}

} // namespace
