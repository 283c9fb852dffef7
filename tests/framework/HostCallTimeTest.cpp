#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "framework/HostCallTime.h"

namespace
{
using Clock = HostCallTime::Clock;

void SpinFor(Clock::duration duration)
{
  const auto until = Clock::now() + duration;
  while (Clock::now() < until)
  {}
}

// Calls to the host on two threads that overlap now and then, ending and beginning at the
// same moments: the time counted is never less than one thread spent inside its own calls,
// and never more than the whole run took.
TEST(HostCallTime, OverlappingCallsOnTwoThreadsCountOnce)
{
  constexpr int kLongCalls = 3000;
  HostCallTime time;
  std::atomic<bool> done{false};
  Clock::duration insideLongCalls{};
  const auto start = Clock::now();
  std::thread longCalls([&] {
    for (int i = 0; i < kLongCalls; ++i)
    {
      const HostCallTime::Scope scope(&time);
      const auto began = Clock::now();
      SpinFor(std::chrono::microseconds(100));
      insideLongCalls += Clock::now() - began;
    }
    done = true;
  });
  std::thread shortCalls([&] {
    while (!done.load())
    {
      const HostCallTime::Scope scope(&time);
    }
  });
  longCalls.join();
  shortCalls.join();
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(time.Total(), insideLongCalls) << "time lost";
  EXPECT_LE(time.Total(), elapsed) << "time counted twice";
}
} // namespace
