#include "tools/host/ComponentHandler.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

std::vector<ComponentHandler::Restart> ComponentHandler::Restarts() const
{
  std::lock_guard<std::mutex> guard(mMutex);
  return mRestarts;
}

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

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags)
{
  std::lock_guard<std::mutex> guard(mMutex);
  mRestarts.push_back({flags, std::this_thread::get_id()});
  return kResultOk;
}
