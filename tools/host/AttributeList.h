/*
 * Declares a reference-counted IAttributeList that keeps each attribute in one map as an integer,
 * a float, a UTF-16 string or a byte block. A getter succeeds only when the stored value has the
 * type it asks for. The destructor is private, so code outside the class cannot delete an instance
 * directly.
 */
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "format/vst3/Utf16Text.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "tools/host/RefCounted.h"

// A plain attribute list, as hosts pass with channel context information and messages.
class AttributeList final : public Steinberg::Vst::IAttributeList
{
  DRAVELUNE_HOST_REFCOUNT

public:
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::tresult PLUGIN_API setInt(AttrID id, Steinberg::int64 value) override;
  Steinberg::tresult PLUGIN_API getInt(AttrID id, Steinberg::int64& value) override;
  Steinberg::tresult PLUGIN_API setFloat(AttrID id, double value) override;
  Steinberg::tresult PLUGIN_API getFloat(AttrID id, double& value) override;
  Steinberg::tresult PLUGIN_API setString(AttrID id, const Steinberg::Vst::TChar* string) override;
  Steinberg::tresult PLUGIN_API getString(AttrID id, Steinberg::Vst::TChar* string,
                                          Steinberg::uint32 sizeInBytes) override;
  Steinberg::tresult PLUGIN_API setBinary(AttrID id, const void* data, Steinberg::uint32 sizeInBytes) override;
  Steinberg::tresult PLUGIN_API getBinary(AttrID id, const void*& data, Steinberg::uint32& sizeInBytes) override;

private:
  ~AttributeList() = default;

  using Value = std::variant<Steinberg::int64, double, Utf16String, std::vector<char>>;
  // Keyed by a std::string built from the AttrID, so lookups compare the id text, not pointers.
  std::map<std::string, Value> mValues;
};
