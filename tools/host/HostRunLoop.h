#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "tools/host/RefCounted.h"

#if SMTG_OS_LINUX
// The run loop a Linux host offers through its context: the plug-in's descriptors and timers,
// which the host (or a test) serves with RunTimers, on its own thread (the UI thread). It
// records the threads the plug-in called it from.
class HostRunLoop final : public Steinberg::Linux::IRunLoop
{
  DRAVELUNE_HOST_REFCOUNT

public:
  HostRunLoop() = default;

  // One round: every registered descriptor that is readable now is served, then every timer
  // registered now runs once.
  void RunTimers();
  size_t TimerCount() const;
  // Timer calls made by RunTimers so far.
  size_t TimersRun() const { return mTimersRun.load(); }
  // Descriptor calls made by RunTimers so far.
  size_t EventsRun() const { return mEventsRun.load(); }
  // The threads that registered a timer, one per registration.
  std::vector<std::thread::id> TimerRegistrationThreads() const;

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
  std::vector<std::pair<Steinberg::Linux::IEventHandler*, int>> mEvents; // each holds a reference
  std::vector<std::thread::id> mTimerRegistrations;
  std::atomic<size_t> mTimersRun{0};
  std::atomic<size_t> mEventsRun{0};
};
#endif
