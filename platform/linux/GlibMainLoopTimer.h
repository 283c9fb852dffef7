#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// A timer on GLib's default main context, for a process whose host already uses GLib (GTK
// hosts such as Ardour run it on their UI thread). `tick` runs at the interval on whichever
// thread iterates that context, told whether it is the UI thread given to Start, and keeps
// the timer running for as long as it returns true. GLib is never loaded for it: in a process
// without GLib the timer never starts.
//
// Threads: Start and Stop from any thread. Stop never waits for a tick under way on another
// thread (that tick may be waiting for a lock its caller holds): the tick's own state stays
// alive until GLib lets the source go.
class GlibMainLoopTimer
{
public:
  using Tick = std::function<bool(bool onUiThread)>;

  GlibMainLoopTimer() = default;
  ~GlibMainLoopTimer();
  GlibMainLoopTimer(const GlibMainLoopTimer&) = delete;
  GlibMainLoopTimer& operator=(const GlibMainLoopTimer&) = delete;

  // False when the process has no GLib loaded or the timer runs already.
  bool Start(int intervalMs, std::thread::id uiThread, Tick tick);
  // Afterwards no tick begins; a tick that returned false has ended the timer already.
  void Stop();

  static bool GlibLoaded();
  // The calling thread runs GLib's default main context now: it is inside its loop (a GTK or
  // GLib-based host calls in from there), not merely a process that has GLib loaded.
  static bool InsideDefaultContextLoop();
  // For module exit: waits, up to `timeout`, until GLib has let go of every source of this
  // module (the last call GLib makes into it per source). False on timeout.
  static bool WaitUntilSourcesReleased(std::chrono::milliseconds timeout);

private:
  struct Shared;
  std::shared_ptr<Shared> mShared;
};
