#pragma once

#include <atomic>
#include <functional>

#include "pluginterfaces/gui/iplugview.h"

// The objects a Linux VST3 host's run loop calls back: one for a readable descriptor, one
// for a timer. The host may keep a reference past unregistering, so each is reference
// counted, and Disconnect makes a late call do nothing. The callbacks run on the host's UI
// thread only.
template <typename Interface> class RunLoopHandler : public Interface
{
public:
  explicit RunLoopHandler(std::function<void()> callback) : mCallback(std::move(callback)) {}
  RunLoopHandler(const RunLoopHandler&) = delete;
  RunLoopHandler& operator=(const RunLoopHandler&) = delete;

  void Disconnect() { mConnected = false; }

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
  {
    if (!obj)
      return Steinberg::kInvalidArgument;
    if (Steinberg::FUnknownPrivate::iidEqual(iid, Interface::iid) ||
        Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid))
    {
      addRef();
      *obj = static_cast<Interface*>(this);
      return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return ++mRefCount; }
  Steinberg::uint32 PLUGIN_API release() override
  {
    const Steinberg::uint32 count = --mRefCount;
    if (count == 0)
      delete this;
    return count;
  }

protected:
  virtual ~RunLoopHandler() = default;

  void Invoke()
  {
    // The call may unregister and release this handler: it lives until the call returns.
    addRef();
    if (mConnected)
      mCallback();
    release();
  }

private:
  std::atomic<Steinberg::uint32> mRefCount{1};
  std::function<void()> mCallback;
  bool mConnected = true;
};

class RunLoopEventHandler final : public RunLoopHandler<Steinberg::Linux::IEventHandler>
{
public:
  using RunLoopHandler::RunLoopHandler;
  void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) override { Invoke(); }
};

class RunLoopTimerHandler final : public RunLoopHandler<Steinberg::Linux::ITimerHandler>
{
public:
  using RunLoopHandler::RunLoopHandler;
  void PLUGIN_API onTimer() override { Invoke(); }
};
