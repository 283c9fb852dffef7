/*
 * Stands in for a Linux VST3 host's run loop in tests. Registered handlers are held by reference
 * in two vectors. `RunOnce` polls their descriptors, plus `extraFd`, until the earliest timer is
 * due or the wait runs out. It then calls the handlers that are ready or due, and finally
 * `onRound`. `RunUntil` and `RunFor` repeat those rounds on the caller's thread.
 */
#include "TestRunLoop.h"

#include <algorithm>
#include <poll.h>

using namespace Steinberg;

TestRunLoop::~TestRunLoop()
{
  // Handlers still registered when the loop dies lose the reference that registration took.
  for (auto& entry : mEvents)
    entry.handler->release();
  for (auto& entry : mTimers)
    entry.handler->release();
}

tresult PLUGIN_API TestRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
  if (!handler || fd < 0)
    return kInvalidArgument;
  // One reference is held per registration. Registering a handler twice adds a second entry, and
  // `unregisterEventHandler` then has to be called twice.
  handler->addRef();
  mEvents.push_back({handler, fd});
  return kResultOk;
}

tresult PLUGIN_API TestRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
  auto it = std::find_if(mEvents.begin(), mEvents.end(), [handler](auto& e) { return e.handler == handler; });
  if (it == mEvents.end())
    return kInvalidArgument;
  // Only the first entry for the handler is removed.
  mEvents.erase(it);
  handler->release();
  return kResultOk;
}

tresult PLUGIN_API TestRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
  // A zero interval is refused, since the timer would be due again at once, every round.
  if (!handler || milliseconds == 0)
    return kInvalidArgument;
  handler->addRef();
  const auto interval = std::chrono::milliseconds(milliseconds);
  // The first call comes one interval after registration, not at once.
  mTimers.push_back({handler, interval, std::chrono::steady_clock::now() + interval});
  return kResultOk;
}

tresult PLUGIN_API TestRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
  auto it = std::find_if(mTimers.begin(), mTimers.end(), [handler](auto& e) { return e.handler == handler; });
  if (it == mTimers.end())
    return kInvalidArgument;
  mTimers.erase(it);
  handler->release();
  return kResultOk;
}

tresult PLUGIN_API TestRunLoop::queryInterface(const TUID iid, void** obj)
{
  // Only the run-loop and base interfaces are answered, with a reference added as the interface
  // rules require.
  if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
  {
    addRef();
    *obj = this;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

void TestRunLoop::RunOnce(std::chrono::milliseconds maxWait)
{
  const auto now = std::chrono::steady_clock::now();
  // Example: with a timer due in 2.3 ms, ceil gives a 3 ms wait; an overdue timer clamps to 0.
  auto wait = maxWait;
  // Rounded up, as hosts' loops round: rounded down, the last millisecond before a timer is
  // due would be spent polling without a wait.
  for (const auto& timer : mTimers)
    wait = std::min(
        wait, std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(timer.due - now)));
  std::vector<pollfd> fds;
  for (const auto& entry : mEvents)
    fds.push_back({entry.fd, POLLIN, 0});
  if (extraFd >= 0)
    fds.push_back({extraFd, POLLIN, 0});
  // The return value is not needed: each entry's `revents` is checked below. Indices in `fds`
  // match `mEvents` because nothing changes the list between building `fds` and copying it;
  // `extraFd` sits past the end and is left to `onRound`.
  poll(fds.data(), fds.size(), static_cast<int>(wait.count()));

  // Handlers may unregister themselves or others while called: call only those still there.
  const auto events = mEvents;
  for (size_t i = 0; i < events.size(); ++i)
  {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
      continue;
    const bool registered =
        std::any_of(mEvents.begin(), mEvents.end(), [&](auto& e) { return e.handler == events[i].handler; });
    if (registered)
      events[i].handler->onFDIsSet(events[i].fd);
  }
  const auto timers = mTimers;
  for (const auto& timer : timers)
  {
    auto it = std::find_if(mTimers.begin(), mTimers.end(), [&](auto& e) { return e.handler == timer.handler; });
    if (it == mTimers.end() || std::chrono::steady_clock::now() < it->due)
      continue;
    // The next due time counts from now, not from the old due time. So a timer that fell behind
    // fires once per round rather than catching up.
    it->due = std::chrono::steady_clock::now() + it->interval;
    timer.handler->onTimer();
  }
  if (onRound)
    onRound();
}

bool TestRunLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done())
  {
    // Truncated to whole milliseconds, so less than 1 ms left counts as the deadline reached.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    // Rounds last at most 20 ms, so `done` is checked again at least that often even with no
    // events.
    RunOnce(std::min(left, std::chrono::milliseconds(20)));
  }
  return true;
}

void TestRunLoop::RunFor(std::chrono::milliseconds duration)
{
  // `done` never holds, so this runs rounds for the full duration.
  RunUntil([] { return false; }, duration);
}
