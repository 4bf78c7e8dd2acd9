// Every test fails that leaves a call the real platform refuses: one made off
// the main thread where only the main thread is allowed, or a text that is
// not well-formed. The desktop counts them; this checks the counts once the
// test has ended (runHost checks them earlier, inside the test).
#include "support/host.h"

#include <gtest/gtest.h>

#include "vtos.h"

namespace vt::test {

namespace {

struct Accepted {
  int64_t mainThread = 0;
  int64_t text = 0;
};
Accepted accepted;

class StrictDesktop : public ::testing::Environment {
public:
  void TearDown() override { expectNoViolations(); }
};

[[maybe_unused]] auto *registered = ::testing::AddGlobalTestEnvironment(new StrictDesktop);

} // namespace

void expectNoViolations() {
  auto state = stateJson();
  EXPECT_EQ(state["mainThreadViolations"].get<int64_t>(), accepted.mainThread)
      << "calls made off the main thread: " << state["mainThreadViolationCalls"].dump();
  EXPECT_EQ(state["textViolations"].get<int64_t>(), accepted.text)
      << "calls given ill-formed text: " << state["textViolationCalls"].dump();
  // Each one fails the test once.
  accepted.mainThread = state["mainThreadViolations"].get<int64_t>();
  accepted.text = state["textViolations"].get<int64_t>();
}

void acceptViolations() {
  auto state = stateJson();
  accepted.mainThread = state["mainThreadViolations"].get<int64_t>();
  accepted.text = state["textViolations"].get<int64_t>();
}

} // namespace vt::test
