#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// A clock that a test moves by hand, with the repeating timers that platform fakes start on
// it: Advance fires every timer whose time has come, in time order, as often as its interval
// fits. A timer stopped from a tick fires no more.
class FakeTimerClock
{
public:
  using Ms = std::chrono::milliseconds;

  int Start(unsigned intervalMs, std::function<void()> onTick)
  {
    mTimers.push_back({++mLastId, Ms(intervalMs), mNow + Ms(intervalMs), std::move(onTick)});
    return mLastId;
  }
  void Stop(int id)
  {
    mTimers.erase(std::remove_if(mTimers.begin(), mTimers.end(), [id](const Timer& t) { return t.id == id; }),
                  mTimers.end());
  }
  void Advance(Ms by)
  {
    const Ms until = mNow + by;
    for (;;)
    {
      auto next = std::min_element(mTimers.begin(), mTimers.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
      if (next == mTimers.end() || next->due > until)
        break;
      mNow = next->due;
      next->due += next->interval;
      const auto tick = next->onTick; // the tick may stop its timer
      tick();
    }
    mNow = until;
  }
  size_t Running() const { return mTimers.size(); }
  Ms Now() const { return mNow; }

private:
  struct Timer
  {
    int id;
    Ms interval;
    Ms due;
    std::function<void()> onTick;
  };
  std::vector<Timer> mTimers;
  Ms mNow{0};
  int mLastId = 0;
};
