#pragma once

#include <functional>
#include <memory>

// A timer on GLib's default main context, for a process whose host already uses GLib (GTK
// hosts such as Ardour run it on their UI thread): `tick` runs at the interval on the thread
// that iterates that context, but only when that is the thread that started the timer (the
// UI thread, as plug-ins are set up there). In a process without GLib, or whose UI thread
// never iterates the default context, the timer never starts or never ticks; GLib is never
// loaded for it.
class GlibMainLoopTimer
{
public:
  GlibMainLoopTimer() = default;
  ~GlibMainLoopTimer();
  GlibMainLoopTimer(const GlibMainLoopTimer&) = delete;
  GlibMainLoopTimer& operator=(const GlibMainLoopTimer&) = delete;

  // False when the process has no GLib loaded.
  bool Start(int intervalMs, std::function<void()> tick);
  // Waits for a tick under way on another thread; afterwards no tick runs.
  void Stop();
  bool Running() const { return mSource != 0; }

private:
  struct Shared;
  std::shared_ptr<Shared> mShared;
  unsigned mSource = 0;
};
