/*
 * Implements the attribute list's getters and setters over one map of typed values. Each setter
 * rejects a null id with kInvalidArgument and overwrites any earlier value under that id, whatever
 * its type. Each getter returns kResultFalse for a null id, an absent id or a value of another
 * type.
 */
#include "tools/host/AttributeList.h"

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API AttributeList::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(iid, IAttributeList_iid) || FUnknownPrivate::iidEqual(iid, FUnknown_iid))
  {
    // The reference taken here is the caller's to release, as queryInterface requires.
    addRef();
    *obj = static_cast<IAttributeList*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult PLUGIN_API AttributeList::setInt(AttrID id, int64 value)
{
  if (!id)
    return kInvalidArgument;
  mValues[id] = value;
  return kResultTrue;
}

tresult PLUGIN_API AttributeList::getInt(AttrID id, int64& value)
{
  // A null id maps to end(), so it reads as absent instead of building a string from null.
  const auto it = id ? mValues.find(id) : mValues.end();
  if (it == mValues.end() || !std::holds_alternative<int64>(it->second))
    return kResultFalse;
  value = std::get<int64>(it->second);
  return kResultTrue;
}

tresult PLUGIN_API AttributeList::setFloat(AttrID id, double value)
{
  if (!id)
    return kInvalidArgument;
  mValues[id] = value;
  return kResultTrue;
}

tresult PLUGIN_API AttributeList::getFloat(AttrID id, double& value)
{
  const auto it = id ? mValues.find(id) : mValues.end();
  if (it == mValues.end() || !std::holds_alternative<double>(it->second))
    return kResultFalse;
  value = std::get<double>(it->second);
  return kResultTrue;
}

tresult PLUGIN_API AttributeList::setString(AttrID id, const TChar* string)
{
  if (!id || !string)
    return kInvalidArgument;
  mValues[id] = Utf16String(string);
  return kResultTrue;
}

tresult PLUGIN_API AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
  const auto it = id ? mValues.find(id) : mValues.end();
  if (!string || it == mValues.end() || !std::holds_alternative<Utf16String>(it->second))
    return kResultFalse;
  const Utf16String& text = std::get<Utf16String>(it->second);
  const size_t capacity = sizeInBytes / sizeof(TChar);
  if (capacity == 0)
    return kResultFalse;
  // Truncates to fit with room for the terminator: 12 bytes of 2-byte TChar give capacity 6, so a
  // 10-character value yields 5 characters plus a zero.
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(string, text.data(), n * sizeof(TChar));
  string[n] = 0;
  return kResultTrue;
}

tresult PLUGIN_API AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
  // A null pointer is allowed only with size zero, which stores an empty block.
  if (!id || (!data && sizeInBytes > 0))
    return kInvalidArgument;
  const auto* bytes = static_cast<const char*>(data);
  mValues[id] = std::vector<char>(bytes, bytes + sizeInBytes);
  return kResultTrue;
}

tresult PLUGIN_API AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
  const auto it = id ? mValues.find(id) : mValues.end();
  if (it == mValues.end() || !std::holds_alternative<std::vector<char>>(it->second))
    return kResultFalse;
  const auto& bytes = std::get<std::vector<char>>(it->second);
  // The pointer refers into the map's own vector and stays valid only until this id is set again.
  data = bytes.data();
  sizeInBytes = static_cast<uint32>(bytes.size());
  return kResultTrue;
}
