#include "format/vst3/HostCallbacks.h"

#include "format/vst3/HostCallScope.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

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
  Call call;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mHandler)
      return;
    call = Call{mHandler, kind, id, value, flags};
    if (HostCallScope::Inside())
    {
      if (kind == Kind::kRestart)
        for (Call& waiting : mWaiting)
          if (waiting.kind == Kind::kRestart && waiting.handler == call.handler)
          {
            waiting.flags |= flags;
            return;
          }
      mWaiting.push_back(std::move(call));
      return;
    }
  }
  DeliverWaiting();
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
  for (const Call& call : calls)
    if (restarts || call.kind != Kind::kRestart)
      Make(call);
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
