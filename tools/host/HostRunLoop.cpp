#include "tools/host/HostRunLoop.h"

#if SMTG_OS_LINUX

#include <algorithm>

using namespace Steinberg;

HostRunLoop::~HostRunLoop()
{
  for (Linux::ITimerHandler* timer : mTimers)
    timer->release();
}

void HostRunLoop::RunTimers()
{
  std::vector<Linux::ITimerHandler*> due;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    due = mTimers;
    for (Linux::ITimerHandler* timer : due)
      timer->addRef();
  }
  // Without the lock: a timer may unregister itself or another.
  for (Linux::ITimerHandler* timer : due)
  {
    ++mTimersRun;
    timer->onTimer();
    timer->release();
  }
}

size_t HostRunLoop::TimerCount() const
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mTimers.size();
}

tresult PLUGIN_API HostRunLoop::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
  {
    addRef();
    *obj = static_cast<Linux::IRunLoop*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult PLUGIN_API HostRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor)
{
  return handler ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API HostRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
  return handler ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API HostRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval)
{
  if (!handler)
    return kInvalidArgument;
  std::lock_guard<std::mutex> lock(mMutex);
  handler->addRef();
  mTimers.push_back(handler);
  return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
  Linux::ITimerHandler* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto it = std::find(mTimers.begin(), mTimers.end(), handler);
    if (it == mTimers.end())
      return kInvalidArgument;
    found = *it;
    mTimers.erase(it);
  }
  found->release();
  return kResultOk;
}

#endif
