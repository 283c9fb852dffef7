#pragma once

#include <functional>
#include <memory>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/smartpointer.h"

class GlibMainLoopTimer;

// A timer on the host's UI thread, for a plug-in without an open editor: `tick` runs at the
// interval while the timer runs. On Linux it is the run loop the host offers through the
// context it passes to initialize, or else, in a host that runs GLib's default main context
// on its UI thread (GTK hosts such as Ardour), a timer there. Elsewhere there is none.
class HostUiTimer
{
public:
  explicit HostUiTimer(std::function<void()> tick);
  ~HostUiTimer();
  HostUiTimer(const HostUiTimer&) = delete;
  HostUiTimer& operator=(const HostUiTimer&) = delete;

  // On the UI thread (where hosts initialise plug-ins); false when there is no such timer.
  bool Start(Steinberg::FUnknown* hostContext, int intervalMs);
  void Stop();
  bool Running() const;

private:
  class Handler;

  std::function<void()> mTick;
  Steinberg::IPtr<Steinberg::FUnknown> mLoop; // the host's run loop, while registered
  Handler* mHandler = nullptr;
  std::unique_ptr<GlibMainLoopTimer> mGlibTimer; // the fallback, while running
};
