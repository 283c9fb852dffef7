#pragma once

#include <functional>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/smartpointer.h"

// A timer on the run loop that a Linux host may offer through the context it passes to
// initialize: `tick` runs on the host's UI thread at the interval while the timer runs. A
// host that offers no run loop there (and every other system) gets no timer.
class HostRunLoopTimer
{
public:
  explicit HostRunLoopTimer(std::function<void()> tick);
  ~HostRunLoopTimer();
  HostRunLoopTimer(const HostRunLoopTimer&) = delete;
  HostRunLoopTimer& operator=(const HostRunLoopTimer&) = delete;

  // Registers with the host context's run loop (UI thread); false when it offers none.
  bool Start(Steinberg::FUnknown* hostContext, int intervalMs);
  void Stop();
  bool Running() const { return mLoop != nullptr; }

private:
  class Handler;

  std::function<void()> mTick;
  Steinberg::IPtr<Steinberg::FUnknown> mLoop; // the run loop, while registered
  Handler* mHandler = nullptr;
};
