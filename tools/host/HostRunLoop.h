#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "tools/host/RefCounted.h"

#if SMTG_OS_LINUX
// The run loop a Linux host offers through its context: the plug-in's timers, which the
// host (or a test) runs with RunTimers, on its own thread. Event handlers are accepted and
// never called: this host watches no descriptors.
class HostRunLoop final : public Steinberg::Linux::IRunLoop
{
  DRAVELUNE_HOST_REFCOUNT

public:
  HostRunLoop() = default;

  // Every timer registered now runs once.
  void RunTimers();
  size_t TimerCount() const;
  // Timer calls made by RunTimers so far.
  size_t TimersRun() const { return mTimersRun.load(); }

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                     Steinberg::Linux::FileDescriptor fd) override;
  Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
  Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                              Steinberg::Linux::TimerInterval milliseconds) override;
  Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

private:
  ~HostRunLoop();

  mutable std::mutex mMutex;
  std::vector<Steinberg::Linux::ITimerHandler*> mTimers; // each holds a reference
  std::atomic<size_t> mTimersRun{0};
};
#endif
