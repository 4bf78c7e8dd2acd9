// The wait-for-result exchange: an answer in time is taken, a late one dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "frame/Rendezvous.h"

namespace {

using namespace std::chrono_literals;

TEST(Rendezvous, AnAnswerInTimeIsTaken) {
  vt::Rendezvous<std::string> exchange;
  std::thread answering([answer = exchange.answer()] {
    std::this_thread::sleep_for(20ms);
    answer("allowed");
  });
  auto result = exchange.wait(os::dispatch::after(5));
  answering.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "allowed");
}

TEST(Rendezvous, TheFirstAnswerWins) {
  vt::Rendezvous<int> exchange;
  auto answer = exchange.answer();
  answer(2);
  answer(3);
  EXPECT_EQ(exchange.wait(os::dispatch::after(1)), 2);
}

TEST(Rendezvous, AnAnswerAfterTheWaitIsDroppedAndOutlivesTheWaiter) {
  std::thread answering;
  {
    vt::Rendezvous<std::string> exchange;
    answering = std::thread([answer = exchange.answer()] {
      std::this_thread::sleep_for(150ms);
      answer("too late"); // the waiter has left; only the shared state is touched
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(exchange.wait(os::dispatch::after(0.05)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  }
  answering.join();
}

} // namespace
