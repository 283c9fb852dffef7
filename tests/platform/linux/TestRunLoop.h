#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"

// A host's run loop as Linux VST3 hosts offer it: descriptors watched with poll, timers at
// their intervals, every callback on the thread that runs the loop. Owned by the test (its
// reference count is not used to free it). Handlers registered and not yet unregistered
// are counted, so a test can see that a view left nothing behind.
class TestRunLoop final : public Steinberg::Linux::IRunLoop
{
public:
  ~TestRunLoop();

  Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                     Steinberg::Linux::FileDescriptor fd) override;
  Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
  Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                              Steinberg::Linux::TimerInterval milliseconds) override;
  Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return ++mRefs; }
  Steinberg::uint32 PLUGIN_API release() override { return --mRefs; }

  // Runs until `done` holds (checked after every round) or the timeout passes; true when
  // `done` held. `extraFd` (when >= 0) is also polled, and `onExtra` runs each round (an X
  // connection's events, say).
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void RunFor(std::chrono::milliseconds duration);
  std::function<void()> onRound;
  int extraFd = -1;

  size_t EventHandlers() const { return mEvents.size(); }
  size_t Timers() const { return mTimers.size(); }
  // References the loop's users hold on it beyond the test's own.
  Steinberg::uint32 ExtraRefs() const { return mRefs - 1; }

private:
  struct EventEntry
  {
    Steinberg::Linux::IEventHandler* handler;
    int fd;
  };
  struct TimerEntry
  {
    Steinberg::Linux::ITimerHandler* handler;
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point due;
  };
  void RunOnce(std::chrono::milliseconds maxWait);

  std::vector<EventEntry> mEvents;
  std::vector<TimerEntry> mTimers;
  Steinberg::uint32 mRefs = 1;
};
