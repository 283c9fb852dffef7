/*
 * Serves the module's VST3 plug-in factory. The host reads the vendor record and the per-class
 * records in three interface generations, then asks createInstance for an object by class id.
 * RegisterClass copies each class description in, and ClassAt reads it back by index. The
 * reference count starts at one for the creator; when release takes it to zero the factory deletes
 * itself, and its destructor tells ModuleFactory to forget it, which is why TryAddRef refuses to
 * bring back a count that is already zero.
 */
#include "format/vst3/ClassFactory.h"

#include <cstring>
#include <type_traits>

#include "format/vst3/ModuleFactory.h"
#include "format/vst3/Utf16Text.h"

using namespace Steinberg;

ClassFactory::ClassFactory(const std::string& vendor, const std::string& url, const std::string& email, int32 flags)
    : mVendor(vendor), mUrl(url), mEmail(email), mFlags(flags)
{}

ClassFactory::~ClassFactory() { ModuleFactory::Forget(this); }

bool ClassFactory::TryAddRef()
{
  // If another thread changes the count between the load and the exchange, compare_exchange_weak
  // reloads count and the loop tries again; once it reads 0, no reference is taken. Example: a
  // count of 2 becomes 3 and true is returned.
  uint32 count = mRefCount.load();
  while (count != 0)
    if (mRefCount.compare_exchange_weak(count, count + 1))
      return true;
  return false;
}

tresult PLUGIN_API ClassFactory::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  // All four identifiers get the same IPluginFactory3 pointer, since that interface derives from
  // the older ones. The reference added here is the caller's to release.
  if (FUnknownPrivate::iidEqual(iid, IPluginFactory3_iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory2_iid) ||
      FUnknownPrivate::iidEqual(iid, IPluginFactory_iid) || FUnknownPrivate::iidEqual(iid, FUnknown_iid))
  {
    addRef();
    *obj = static_cast<IPluginFactory3*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 PLUGIN_API ClassFactory::addRef() { return ++mRefCount; }

uint32 PLUGIN_API ClassFactory::release()
{
  // The decremented value is kept in a local, because no member may be read after delete this.
  const uint32 count = --mRefCount;
  if (count == 0)
    delete this;
  return count;
}

tresult PLUGIN_API ClassFactory::getFactoryInfo(PFactoryInfo* info)
{
  if (!info)
    return kInvalidArgument;
  *info = std::remove_pointer_t<decltype(info)>();
  // The record was zeroed first, so a text shorter than its field ends at a zero byte, while
  // longer texts are cut to the field size.
  CopyToField8(mVendor, info->vendor, PFactoryInfo::kNameSize);
  CopyToField8(mUrl, info->url, PFactoryInfo::kURLSize);
  CopyToField8(mEmail, info->email, PFactoryInfo::kEmailSize);
  info->flags = mFlags;
  return kResultOk;
}

int32 PLUGIN_API ClassFactory::countClasses() { return static_cast<int32>(mClasses.size()); }

const ClassDescription* ClassFactory::ClassAt(int32 index) const
{
  // A negative or past-the-end index gives null, which each getClassInfo variant reports as
  // kInvalidArgument.
  if (index < 0 || index >= static_cast<int32>(mClasses.size()))
    return nullptr;
  return &mClasses[static_cast<size_t>(index)];
}

namespace
{
// The fields every class-information record starts with; the name is left to the caller,
// since the Unicode record holds it as UTF-16.
template <typename Info>
void FillClassBasics(const ClassDescription& cls, Info& info)
{
  // Resetting first zeroes every field the caller fills later, such as the name.
  info = Info();
  std::memcpy(info.cid, cls.cid, sizeof(TUID));
  info.cardinality = cls.cardinality;
  CopyToField8(cls.category, info.category, PClassInfo::kCategorySize);
  info.classFlags = cls.classFlags;
  CopyToField8(cls.subCategories, info.subCategories, PClassInfo2::kSubCategoriesSize);
}
} // namespace

tresult PLUGIN_API ClassFactory::getClassInfo(int32 index, PClassInfo* info)
{
  const ClassDescription* cls = ClassAt(index);
  if (!info || !cls)
    return kInvalidArgument;
  *info = PClassInfo();
  std::memcpy(info->cid, cls->cid, sizeof(TUID));
  info->cardinality = cls->cardinality;
  CopyToField8(cls->category, info->category, PClassInfo::kCategorySize);
  CopyToField8(cls->name, info->name, PClassInfo::kNameSize);
  return kResultOk;
}

tresult PLUGIN_API ClassFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
  const ClassDescription* cls = ClassAt(index);
  if (!info || !cls)
    return kInvalidArgument;
  FillClassBasics(*cls, *info);
  CopyToField8(cls->name, info->name, PClassInfo::kNameSize);
  CopyToField8(cls->vendor, info->vendor, PClassInfo2::kVendorSize);
  CopyToField8(cls->version, info->version, PClassInfo2::kVersionSize);
  CopyToField8(cls->sdkVersion, info->sdkVersion, PClassInfo2::kVersionSize);
  return kResultOk;
}

tresult PLUGIN_API ClassFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
  const ClassDescription* cls = ClassAt(index);
  if (!info || !cls)
    return kInvalidArgument;
  FillClassBasics(*cls, *info);
  // These texts are converted from UTF-8 into UTF-16 fields of the same sizes that the 8-bit
  // record uses.
  CopyUtf8ToField(cls->name, info->name, PClassInfo::kNameSize);
  CopyUtf8ToField(cls->vendor, info->vendor, PClassInfoW::kVendorSize);
  CopyUtf8ToField(cls->version, info->version, PClassInfoW::kVersionSize);
  CopyUtf8ToField(cls->sdkVersion, info->sdkVersion, PClassInfoW::kVersionSize);
  return kResultOk;
}

tresult PLUGIN_API ClassFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  *obj = nullptr;
  if (!cid || !iid)
    return kInvalidArgument;
  // Nothing may escape to the host: a failed construction is reported as no object.
  try
  {
    // Classes are searched in registration order, and the first one with a matching id is used.
    for (const ClassDescription& cls : mClasses)
    {
      if (!FUnknownPrivate::iidEqual(cls.cid, cid))
        continue;
      if (!cls.create)
        return kNotImplemented;
      FUnknown* instance = cls.create(cls.context);
      if (!instance)
        return kOutOfMemory;
      const tresult result = instance->queryInterface(iid, obj);
      // The new instance comes with one reference. queryInterface adds the caller's on success,
      // and this release drops the creation reference, so the caller ends up holding the only one.
      instance->release();
      // On failure *obj is cleared, so the caller never gets a pointer together with an error
      // code.
      if (result != kResultOk)
        *obj = nullptr;
      return result;
    }
    // No registered class has this id.
    return kInvalidArgument;
  }
  catch (...)
  {
    *obj = nullptr;
    return kInternalError;
  }
}

// The host context is neither kept nor used.
tresult PLUGIN_API ClassFactory::setHostContext(FUnknown*) { return kResultOk; }
