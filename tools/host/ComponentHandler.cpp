/*
 * Records what the plug-in reports through IComponentHandler: each edit and restart call gets its
 * calling thread and is appended under mMutex, and restarts also go to a list of their own. Record
 * checks PluginCallScope to catch calls made while the host is inside a plug-in call on the same
 * thread, and passes each such re-entry to onReentry once the lock is dropped. The accessors
 * return copies taken under the lock, so a test can read them while the plug-in keeps calling from
 * other threads.
 */
#include "tools/host/ComponentHandler.h"

#include "tools/host/PluginCallScope.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

std::vector<ComponentHandler::Restart> ComponentHandler::Restarts() const
{
  std::lock_guard<std::mutex> guard(mMutex);
  return mRestarts;
}

// A request matches when its flags hold every bit asked for: flags 0b0110 match a query of 0b0010
// but not one of 0b1010. With no requests recorded the answer is false.
bool ComponentHandler::WasRestartedWith(int32 flags) const
{
  std::lock_guard<std::mutex> guard(mMutex);
  for (const Restart& restart : mRestarts)
    if ((restart.flags & flags) == flags)
      return true;
  return false;
}

void ComponentHandler::ClearRestarts()
{
  std::lock_guard<std::mutex> guard(mMutex);
  mRestarts.clear();
}

tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(iid, IComponentHandler_iid) || FUnknownPrivate::iidEqual(iid, FUnknown_iid))
  {
    addRef();
    *obj = static_cast<IComponentHandler*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

std::vector<ComponentHandler::Call> ComponentHandler::Calls() const
{
  std::lock_guard<std::mutex> guard(mMutex);
  return mCalls;
}

void ComponentHandler::ClearCalls()
{
  std::lock_guard<std::mutex> guard(mMutex);
  mCalls.clear();
}

std::vector<std::string> ComponentHandler::Reentries() const
{
  std::lock_guard<std::mutex> guard(mMutex);
  return mReentries;
}

void ComponentHandler::Record(const Call& call)
{
  std::string reentry;
  if (const char* inside = PluginCallScope::Current())
  {
    // Indexed by Call::Kind, so the names must stay in the enum's order.
    static const char* const kNames[] = {"beginEdit", "performEdit", "endEdit", "restartComponent"};
    reentry = std::string(kNames[static_cast<int>(call.kind)]) + " inside " + inside;
  }
  {
    std::lock_guard<std::mutex> guard(mMutex);
    mCalls.push_back(call);
    mCalls.back().thread = std::this_thread::get_id();
    if (!reentry.empty())
      mReentries.push_back(reentry);
  }
  // The callback runs after the lock is released, so it may call Calls or Reentries without
  // blocking on mMutex.
  if (!reentry.empty() && onReentry)
    onReentry(reentry);
}

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id)
{
  Record({Call::Kind::kBegin, id});
  return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue value)
{
  Record({Call::Kind::kPerform, id, value});
  return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id)
{
  Record({Call::Kind::kEnd, id});
  return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags)
{
  {
    std::lock_guard<std::mutex> guard(mMutex);
    mRestarts.push_back({flags, std::this_thread::get_id()});
  }
  Record({Call::Kind::kRestart, 0, 0.0, flags});
  return kResultOk;
}
