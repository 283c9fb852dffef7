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
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mHandler)
      return;
    // A call made at once joins the queue too: it goes out after those before it, which
    // another thread may be making right now.
    bool merged = false;
    if (wait && kind == Kind::kRestart)
      for (Call& waiting : mWaiting)
        if (waiting.kind == Kind::kRestart)
        {
          waiting.flags |= flags;
          merged = true;
          break;
        }
    if (!merged)
      mWaiting.push_back(Call{mHandler, kind, id, value, flags, !wait});
  }
  if (wait)
  {
    if (mWake)
      mWake();
    return;
  }
  MakeWaiting(true);
}

void HostCallbacks::DeliverWaiting()
{
  if (!HostCallScope::Inside())
    MakeWaiting(true);
}

void HostCallbacks::RestartNowIfWaiting(int32 flags)
{
  Handler handler;
  int32 now = 0;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto waiting = mWaiting.begin(); waiting != mWaiting.end(); ++waiting)
      if (waiting->kind == Kind::kRestart && (waiting->flags & flags))
      {
        now = waiting->flags & flags;
        waiting->flags &= ~flags;
        if (waiting->flags == 0)
          mWaiting.erase(waiting);
        handler = mHandler;
        break;
      }
  }
  if (handler)
    handler->restartComponent(now);
}

void HostCallbacks::FlushWaitingEdits() { MakeWaiting(false); }

// One thread makes the calls at a time, oldest first, taking each from the queue as it goes:
// a call queued meanwhile (on another thread, or by the host calling back into the plug-in)
// is made after those before it, by the thread making them. Nobody waits for that thread,
// which may be inside a host call that waits for a lock the other thread's caller holds.
void HostCallbacks::MakeWaiting(bool restarts)
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mMaking)
      return;
    mMaking = true;
  }
  for (;;)
  {
    Call call;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mWaiting.empty())
      {
        mMaking = false;
        return;
      }
      call = std::move(mWaiting.front());
      mWaiting.pop_front();
    }
    // A direct call goes to the handler it was made for; a waiting one to the handler of this
    // moment, asked per call: the host may give another handler in reply to one of them.
    if (!call.direct)
    {
      const Handler current = GetHandler();
      if (!current)
        continue;
      if (call.kind == Kind::kRestart)
      {
        if (!restarts)
          continue;
        call.handler = current;
      }
      else if (call.handler != current)
        continue;
    }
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
