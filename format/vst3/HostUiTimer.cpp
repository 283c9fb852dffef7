#include "format/vst3/HostUiTimer.h"

#include <atomic>

#include "pluginterfaces/gui/iplugview.h"

#if SMTG_OS_LINUX
#include "platform/linux/GlibMainLoopTimer.h"
#endif

using namespace Steinberg;

#if SMTG_OS_LINUX

// The run loop's view of the timer. Reference counted: the host may hold it beyond Stop.
class HostUiTimer::Handler final : public Linux::ITimerHandler
{
public:
  explicit Handler(HostUiTimer* owner) : mOwner(owner) {}
  void Detach() { mOwner = nullptr; }

  void PLUGIN_API onTimer() override
  {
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
  std::atomic<uint32> mRefs{1};
  HostUiTimer* mOwner;
};

HostUiTimer::HostUiTimer(std::function<void()> tick) : mTick(std::move(tick)) {}

HostUiTimer::~HostUiTimer() { Stop(); }

bool HostUiTimer::Start(FUnknown* hostContext, int intervalMs)
{
  if (Running())
    return true;
  if (FUnknownPtr<Linux::IRunLoop> loop(hostContext); loop)
  {
    auto* handler = new Handler(this);
    if (loop->registerTimer(handler, static_cast<Linux::TimerInterval>(intervalMs)) == kResultOk)
    {
      mHandler = handler;
      mLoop = IPtr<FUnknown>(loop.get());
      return true;
    }
    handler->release();
  }
  auto glibTimer = std::make_unique<GlibMainLoopTimer>();
  if (!glibTimer->Start(intervalMs, mTick))
    return false;
  mGlibTimer = std::move(glibTimer);
  return true;
}

void HostUiTimer::Stop()
{
  mGlibTimer.reset();
  if (!mLoop)
    return;
  FUnknownPtr<Linux::IRunLoop> loop(mLoop.get());
  if (loop)
    loop->unregisterTimer(mHandler);
  mHandler->Detach();
  mHandler->release();
  mHandler = nullptr;
  mLoop = nullptr;
}

bool HostUiTimer::Running() const { return mLoop || mGlibTimer; }

#else

class HostUiTimer::Handler
{
};

class GlibMainLoopTimer
{
};

HostUiTimer::HostUiTimer(std::function<void()> tick) : mTick(std::move(tick)) {}

HostUiTimer::~HostUiTimer() = default;

bool HostUiTimer::Start(FUnknown*, int) { return false; }

void HostUiTimer::Stop() {}

bool HostUiTimer::Running() const { return false; }

#endif
