#pragma once

#include <chrono>
#include <mutex>

// The time one plug-in has spent inside its calls to the host (edits, value re-reads, resize
// requests, the host's menus). Hosts may take long there (one that writes automation or
// redraws its controls on each edit, a modal menu): budgets for the plug-in's own work leave
// this time out. Calls that overlap (one inside another, or on two threads) count once.
//
// Kept per plug-in rather than per thread: thread-local storage in a module the host loads and
// unloads is best avoided. One lock keeps the count of calls under way and the moment the first
// began together: a call that ends the last on one thread as another begins on a second one
// neither loses the time of the first nor counts the time before the second. Never used on the
// audio thread.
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
      if (mTime)
        mTime->Enter();
    }
    ~Scope()
    {
      if (mTime)
        mTime->Leave();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    HostCallTime* mTime;
  };

  // The time inside the host so far (calls under way not included).
  Clock::duration Total() const
  {
    const std::lock_guard<std::mutex> lock(mMutex);
    return mTotal;
  }

private:
  void Enter()
  {
    const std::lock_guard<std::mutex> lock(mMutex);
    if (mDepth++ == 0)
      mStart = Clock::now();
  }
  void Leave()
  {
    const std::lock_guard<std::mutex> lock(mMutex);
    if (--mDepth == 0)
      mTotal += Clock::now() - mStart;
  }

  mutable std::mutex mMutex;
  int mDepth = 0;             // guarded by mMutex
  Clock::time_point mStart{}; // guarded by mMutex
  Clock::duration mTotal{};   // guarded by mMutex
};
