#pragma once

#include <atomic>
#include <chrono>

// The time one plug-in has spent inside its calls to the host (edits, value re-reads, resize
// requests, the host's menus). Hosts may take long there (one that writes automation or
// redraws its controls on each edit, a modal menu): budgets for the plug-in's own work leave
// this time out. Calls that overlap (one inside another, or on two threads) count once.
//
// Kept per plug-in rather than per thread: thread-local storage in a module the host loads and
// unloads is best avoided.
class HostCallTime
{
public:
  using Clock = std::chrono::steady_clock;

  // One call to the host, timed; a null timer times nothing.
  class Scope
  {
  public:
    explicit Scope(HostCallTime* time) : mTime(time)
    {
      if (mTime && mTime->mDepth.fetch_add(1) == 0)
        mTime->mStart.store(Now());
    }
    ~Scope()
    {
      if (mTime && mTime->mDepth.fetch_sub(1) == 1)
        mTime->mTotal.fetch_add(Now() - mTime->mStart.load());
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    HostCallTime* mTime;
  };

  // The time inside the host so far (calls under way not included).
  Clock::duration Total() const { return Clock::duration(mTotal.load()); }

private:
  static Clock::rep Now() { return Clock::now().time_since_epoch().count(); }

  std::atomic<int> mDepth{0};
  std::atomic<Clock::rep> mStart{0};
  std::atomic<Clock::rep> mTotal{0};
};
