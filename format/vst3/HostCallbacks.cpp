#include "format/vst3/HostCallbacks.h"

#include "format/vst3/HostCallScope.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

void HostCallbacks::SetMoments(std::function<bool()> laterMoment, std::function<void()> wake)
{
  mLaterMoment = std::move(laterMoment);
  mWake = std::move(wake);
}

void HostCallbacks::SetHandler(IComponentHandler* handler)
{
  std::lock_guard<std::mutex> lock(mMutex);
  mHandler = handler;
}

HostCallbacks::Handler HostCallbacks::GetHandler() const
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mHandler;
}

void HostCallbacks::BeginEdit(ParamID id) { Submit(Kind::kBegin, id, 0.0, 0); }

void HostCallbacks::PerformEdit(ParamID id, ParamValue value) { Submit(Kind::kPerform, id, value, 0); }

void HostCallbacks::EndEdit(ParamID id) { Submit(Kind::kEnd, id, 0.0, 0); }

void HostCallbacks::Restart(int32 flags) { Submit(Kind::kRestart, 0, 0.0, flags); }

void HostCallbacks::Submit(Kind kind, ParamID id, ParamValue value, int32 flags)
{
  if (!GetHandler())
    return;
  // Asked without the lock: the answer takes locks of its own.
  const bool wait = HostCallScope::Inside() && mLaterMoment && mLaterMoment();
  Call call;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mHandler)
      return;
    call = Call{mHandler, kind, id, value, flags};
    if (wait)
    {
      bool merged = false;
      if (kind == Kind::kRestart)
        for (Call& waiting : mWaiting)
          if (waiting.kind == Kind::kRestart)
          {
            waiting.flags |= flags;
            merged = true;
            break;
          }
      if (!merged)
        mWaiting.push_back(std::move(call));
    }
  }
  if (wait)
  {
    if (mWake)
      mWake();
    return;
  }
  MakeWaiting(true);
  Make(call);
}

void HostCallbacks::DeliverWaiting()
{
  if (!HostCallScope::Inside())
    MakeWaiting(true);
}

void HostCallbacks::FlushWaitingEdits() { MakeWaiting(false); }

void HostCallbacks::MakeWaiting(bool restarts)
{
  std::deque<Call> calls;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    calls.swap(mWaiting);
  }
  for (Call& call : calls)
  {
    // Asked per call: the host may give another handler in reply to one of them.
    const Handler current = GetHandler();
    if (!current)
      return;
    if (call.kind == Kind::kRestart)
    {
      if (!restarts)
        continue;
      call.handler = current;
    }
    else if (call.handler != current)
      continue;
    Make(call);
  }
}

bool HostCallbacks::HasWaiting() const
{
  std::lock_guard<std::mutex> lock(mMutex);
  return !mWaiting.empty();
}

void HostCallbacks::Make(const Call& call)
{
  switch (call.kind)
  {
    case Kind::kBegin: call.handler->beginEdit(call.id); break;
    case Kind::kPerform: call.handler->performEdit(call.id, call.value); break;
    case Kind::kEnd: call.handler->endEdit(call.id); break;
    case Kind::kRestart: call.handler->restartComponent(call.flags); break;
  }
}
