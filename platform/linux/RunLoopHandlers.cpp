/*
 * Gives the event and timer handlers their interface query, through one shared helper, and their
 * reference release.
 */
#include "platform/linux/RunLoopHandlers.h"

using namespace Steinberg;

namespace
{
template <typename Interface> tresult QueryOne(Interface* self, const TUID iid, void** obj)
{
  // A null out-pointer is refused; a match hands out this object with one more reference, and
  // anything else clears the out-pointer.
  if (!obj)
    return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(iid, Interface::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
  {
    self->addRef();
    *obj = self;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}
} // namespace

tresult PLUGIN_API RunLoopEventHandler::queryInterface(const TUID iid, void** obj)
{
  return QueryOne<Linux::IEventHandler>(this, iid, obj);
}

uint32 PLUGIN_API RunLoopEventHandler::release()
{
  // Deletes at zero and returns the new count, so the caller must not touch the object afterwards.
  const uint32 count = --mRefCount;
  if (count == 0)
    delete this;
  return count;
}

tresult PLUGIN_API RunLoopTimerHandler::queryInterface(const TUID iid, void** obj)
{
  return QueryOne<Linux::ITimerHandler>(this, iid, obj);
}

uint32 PLUGIN_API RunLoopTimerHandler::release()
{
  const uint32 count = --mRefCount;
  if (count == 0)
    delete this;
  return count;
}
