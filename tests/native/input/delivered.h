// What the desktop delivered, for the input suites.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/host.h"
#include "vtos.h"

namespace vt::test {

// Waits for the event stream to settle, then returns the delivered entries.
inline nlohmann::json settledDelivered() {
  EXPECT_EQ(vtos_wait_events(5), 0) << "events still in flight after 5 s";
  return stateJson()["delivered"];
}

// One screen of 1440 x 900 at scale 1: global y = 900 - window y.
inline void oneScreen() {
  configure(R"({"screens": [{"displayID": 1, "bounds": [0, 0, 1440, 900], "scale": 1}]})");
}

// True when every member of `expected` is in `actual` with that value; a
// "type" given as an array matches any of its values.
inline ::testing::AssertionResult matches(const nlohmann::json &actual, const nlohmann::json &expected) {
  for (const auto &[key, value] : expected.items()) {
    if (!actual.contains(key)) return ::testing::AssertionFailure() << actual.dump() << " has no " << key;
    bool ok = key == "type" && value.is_array()
                  ? std::find(value.begin(), value.end(), actual[key]) != value.end()
                  : actual[key] == value;
    if (!ok) return ::testing::AssertionFailure() << actual.dump() << ": " << key << " is not " << value.dump();
  }
  return ::testing::AssertionSuccess();
}

} // namespace vt::test
