#pragma once

#include <atomic>
#include <functional>

#include "pluginterfaces/gui/iplugview.h"

// The objects a Linux VST3 host's run loop calls back: one for a readable descriptor, one
// for a timer. The host may keep a reference past unregistering, so each is reference
// counted, and Disconnect makes a late call do nothing.
class RunLoopEventHandler final : public Steinberg::Linux::IEventHandler
{
public:
  explicit RunLoopEventHandler(std::function<void()> onReadable) : mOnReadable(std::move(onReadable)) {}
  void Disconnect() { mConnected = false; }

  void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) override
  {
    // The call may unregister and release this handler: it lives until the call returns.
    addRef();
    if (mConnected)
      mOnReadable();
    release();
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return ++mRefCount; }
  Steinberg::uint32 PLUGIN_API release() override;

private:
  ~RunLoopEventHandler() = default;
  std::atomic<Steinberg::uint32> mRefCount{1};
  std::function<void()> mOnReadable;
  bool mConnected = true;
};

class RunLoopTimerHandler final : public Steinberg::Linux::ITimerHandler
{
public:
  explicit RunLoopTimerHandler(std::function<void()> onTimer) : mOnTimer(std::move(onTimer)) {}
  void Disconnect() { mConnected = false; }

  void PLUGIN_API onTimer() override
  {
    addRef();
    if (mConnected)
      mOnTimer();
    release();
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return ++mRefCount; }
  Steinberg::uint32 PLUGIN_API release() override;

private:
  ~RunLoopTimerHandler() = default;
  std::atomic<Steinberg::uint32> mRefCount{1};
  std::function<void()> mOnTimer;
  bool mConnected = true;
};
