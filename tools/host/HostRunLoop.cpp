/*
 * Keeps the Linux plug-in's registered descriptors and timers, each holding one reference, and
 * serves them when the host calls RunTimers. Registration and removal may come from any thread and
 * change the lists under mMutex. RunTimers copies the lists under the lock and calls the plug-in
 * without holding it. The timer interval is not used: each round runs every timer once.
 */
#include "tools/host/HostRunLoop.h"

#if SMTG_OS_LINUX

#include <algorithm>

#include <poll.h>

using namespace Steinberg;

HostRunLoop::~HostRunLoop()
{
  for (Linux::ITimerHandler* timer : mTimers)
    timer->release();
  for (auto& [handler, fd] : mEvents)
    handler->release();
}

void HostRunLoop::RunTimers()
{
  // Each handler in the copy gets its own reference, so one that is unregistered during the round
  // stays alive until its call below is done.
  std::vector<std::pair<Linux::IEventHandler*, int>> events;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    events = mEvents;
    for (auto& [handler, fd] : events)
      handler->addRef();
  }
  for (auto& [handler, fd] : events)
  {
    // A zero timeout makes the check non-blocking, and only readability (POLLIN) leads to
    // onFDIsSet.
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN))
    {
      ++mEventsRun;
      handler->onFDIsSet(fd);
    }
    handler->release();
  }

  std::vector<Linux::ITimerHandler*> due;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Timers registered during this round first run in the next one. A timer unregistered by an
    // earlier timer of this round still runs, because it is in the copy.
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

tresult PLUGIN_API HostRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
  if (!handler)
    return kInvalidArgument;
  std::lock_guard<std::mutex> lock(mMutex);
  handler->addRef();
  mEvents.emplace_back(handler, fd);
  return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
  std::vector<Linux::IEventHandler*> found;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mEvents.begin(); it != mEvents.end();)
      if (it->first == handler)
      {
        found.push_back(it->first);
        // Every entry of the handler is removed, so a handler registered for two descriptors loses
        // both. Releasing after the lock keeps plug-in code from running while mMutex is held.
        it = mEvents.erase(it);
      }
      else
        ++it;
  }
  for (Linux::IEventHandler* each : found)
    each->release();
  return found.empty() ? kInvalidArgument : kResultOk;
}

std::vector<std::thread::id> HostRunLoop::TimerRegistrationThreads() const
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mTimerRegistrations;
}

tresult PLUGIN_API HostRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval)
{
  if (!handler)
    return kInvalidArgument;
  std::lock_guard<std::mutex> lock(mMutex);
  handler->addRef();
  mTimers.push_back(handler);
  mTimerRegistrations.push_back(std::this_thread::get_id());
  return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
  Linux::ITimerHandler* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Only the first match is removed, so a handler registered twice needs two calls.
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
