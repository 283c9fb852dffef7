/*
 * On Linux, Start asks the host context for its IRunLoop and registers a counted Handler that
 * forwards each onTimer to `tick`; Stop unregisters it, cuts its link to the owner and drops the
 * plug-in's reference, so a host still holding it reaches nothing. On other systems Start always
 * fails and Stop does nothing.
 */
#include "format/vst3/HostRunLoopTimer.h"

#include <atomic>

#include "pluginterfaces/gui/iplugview.h"

using namespace Steinberg;

#if SMTG_OS_LINUX

// The run loop's view of the timer. Reference counted: the host may hold it beyond Stop.
class HostRunLoopTimer::Handler final : public Linux::ITimerHandler
{
public:
  explicit Handler(HostRunLoopTimer* owner) : mOwner(owner) {}
  void Detach() { mOwner = nullptr; }

  void PLUGIN_API onTimer() override
  {
    // mOwner is null after Stop's Detach, when the host may still call a handler it holds.
    if (mOwner && mOwner->mTick)
      mOwner->mTick();
  }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
  {
    if (!obj)
      return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
    {
      addRef();
      *obj = static_cast<Linux::ITimerHandler*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return ++mRefs; }
  uint32 PLUGIN_API release() override
  {
    const uint32 refs = --mRefs;
    if (refs == 0)
      delete this;
    return refs;
  }

private:
  // Starts at 1: the reference kept in mHandler, released by Stop or on refused registration.
  std::atomic<uint32> mRefs{1};
  HostRunLoopTimer* mOwner;
};

HostRunLoopTimer::HostRunLoopTimer(std::function<void()> tick) : mTick(std::move(tick)) {}

HostRunLoopTimer::~HostRunLoopTimer() { Stop(); }

bool HostRunLoopTimer::Start(FUnknown* hostContext, int intervalMs)
{
  // A second Start while running registers nothing more and reports true; a null context reports
  // false.
  if (mLoop || !hostContext)
    return mLoop != nullptr;
  FUnknownPtr<Linux::IRunLoop> loop(hostContext);
  if (!loop)
    return false;
  auto* handler = new Handler(this);
  if (loop->registerTimer(handler, static_cast<Linux::TimerInterval>(intervalMs)) != kResultOk)
  {
    // Drops the only reference, deleting the handler.
    handler->release();
    return false;
  }
  mHandler = handler;
  // Keeps the loop so that Stop can unregister from it; it also marks Running.
  mLoop = IPtr<FUnknown>(loop.get());
  return true;
}

void HostRunLoopTimer::Stop()
{
  if (!mLoop)
    return;
  FUnknownPtr<Linux::IRunLoop> loop(mLoop.get());
  if (loop)
    loop->unregisterTimer(mHandler);
  // Detach comes before release, which may delete the handler.
  mHandler->Detach();
  mHandler->release();
  mHandler = nullptr;
  mLoop = nullptr;
}

#else

class HostRunLoopTimer::Handler
{
};

HostRunLoopTimer::HostRunLoopTimer(std::function<void()> tick) : mTick(std::move(tick)) {}

HostRunLoopTimer::~HostRunLoopTimer() = default;

bool HostRunLoopTimer::Start(FUnknown*, int) { return false; }

void HostRunLoopTimer::Stop() {}

#endif
