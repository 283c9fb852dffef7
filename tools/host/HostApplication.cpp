/*
 * Answers the context a plug-in gets in initialize: it reports the host name, builds attribute
 * lists on request, and on Linux hands out its run loop, which it owns and releases when
 * destroyed.
 */
#include "tools/host/HostApplication.h"

#include "format/vst3/Utf16Text.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "tools/host/AttributeList.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

HostApplication::~HostApplication()
{
#if SMTG_OS_LINUX
  mRunLoop->release();
#endif
}

tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
#if SMTG_OS_LINUX
  // The run loop answers for itself, so the plug-in gets and references that object rather than
  // this one.
  if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
    return mRunLoop->queryInterface(iid, obj);
#endif
  if (FUnknownPrivate::iidEqual(iid, IHostApplication_iid) || FUnknownPrivate::iidEqual(iid, FUnknown_iid))
  {
    addRef();
    *obj = static_cast<IHostApplication*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult PLUGIN_API HostApplication::getName(String128 name)
{
  if (!name)
    return kInvalidArgument;
  CopyUtf8ToField(mName, name, 128);
  return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  *obj = nullptr;
  // An attribute list is made only when both the class and the interface asked for are
  // IAttributeList; anything else leaves *obj null and returns kResultFalse.
  if (FUnknownPrivate::iidEqual(cid, IAttributeList_iid) && FUnknownPrivate::iidEqual(iid, IAttributeList_iid))
  {
    *obj = static_cast<IAttributeList*>(new AttributeList());
    return kResultOk;
  }
  return kResultFalse;
}
