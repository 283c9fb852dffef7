#pragma once

#include <chrono>

// The time the calling thread has spent inside the plug-in's calls to the host (edits, value
// re-reads, resize requests, the host's menus). Hosts may take long there (one that writes
// automation or redraws on each edit, a modal menu): budgets for the plug-in's own work on that
// thread leave this time out.
class HostCallTime
{
public:
  using Clock = std::chrono::steady_clock;

  // One call to the host, timed on this thread; one inside another counts once.
  class Scope
  {
  public:
    Scope()
    {
      if (tDepth++ == 0)
        mStart = Clock::now();
    }
    ~Scope()
    {
      if (--tDepth == 0)
        tTotal += Clock::now() - mStart;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    Clock::time_point mStart{};
  };

  // This thread's time inside the host so far (calls under way not included).
  static Clock::duration Total() { return tTotal; }

private:
  static inline thread_local int tDepth = 0;
  static inline thread_local Clock::duration tTotal{};
};
