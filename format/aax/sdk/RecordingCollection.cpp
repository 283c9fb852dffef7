/*
 * Implements the recording host. Each Add or Set call first asks the failure table for its
 * scripted result and stores its argument only on success, so a failed call leaves the record
 * unchanged. The collection's failure table is passed by reference to every effect descriptor it
 * makes, and from there to every component those make, so one Fail call affects calls at all three
 * levels. Each descriptor or component is owned by whoever made it, and AddEffect and AddComponent
 * accept only pointers that their maker owns. Null names are recorded as empty strings.
 */
#include "format/aax/sdk/RecordingCollection.h"

#include <algorithm>

AAX_Result AaxCallFailures::ResultOf(std::string_view call) const
{
  // The lookup takes a string_view without building a string, which the map's transparent
  // std::less<> allows; a name never passed to Fail succeeds.
  const auto found = mResults.find(call);
  return found == mResults.end() ? AAX_SUCCESS : found->second;
}

AAX_Result RecordingComponentDescriptor::AddProperty(AAX_EProperty property, int32_t value)
{
  const auto result = mFailures.ResultOf("AddProperty");
  // Adding the same property twice overwrites the first value, so only the last one is kept.
  if (result == AAX_SUCCESS)
    properties[property] = value;
  return result;
}

AAX_Result RecordingComponentDescriptor::AddSideChainIn()
{
  const auto result = mFailures.ResultOf("AddSideChainIn");
  if (result == AAX_SUCCESS)
    ++sideChainInputs;
  return result;
}

AAX_Result RecordingComponentDescriptor::AddMIDINode(AAX_EMIDINodeType type, const char* name, uint32_t channelMask)
{
  const auto result = mFailures.ResultOf("AddMIDINode");
  if (result == AAX_SUCCESS)
    midiNodes.push_back({type, name ? name : "", channelMask});
  return result;
}

AAX_Result RecordingComponentDescriptor::AddAuxOutputStem(AAX_EStemFormat format, const char* name)
{
  const auto result = mFailures.ResultOf("AddAuxOutputStem");
  if (result == AAX_SUCCESS)
    auxOutputs.push_back({format, name ? name : ""});
  return result;
}

AAX_Result RecordingComponentDescriptor::AddMeters(const AAX_CTypeID* meterIds, uint32_t count)
{
  // A null list is an error only when it claims entries; null with a count of 0 records nothing.
  // This check runs before the failure table, so it wins even over a scripted failure.
  if (!meterIds && count > 0)
    return AAX_ERROR_NULL_OBJECT;
  const auto result = mFailures.ResultOf("AddMeters");
  if (result == AAX_SUCCESS)
    meters.insert(meters.end(), meterIds, meterIds + count);
  return result;
}

std::optional<int32_t> RecordingComponentDescriptor::Property(AAX_EProperty property) const
{
  const auto found = properties.find(property);
  return found == properties.end() ? std::nullopt : std::optional<int32_t>(found->second);
}

AAX_IComponentDescriptor* RecordingEffectDescriptor::NewComponentDescriptor()
{
  // The flag is read on each call, so clearing it later stops only the components asked for
  // afterwards.
  if (!componentsAvailable)
    return nullptr;
  // The component lives as long as this descriptor, even when it is never passed to AddComponent.
  mOwned.push_back(std::make_unique<RecordingComponentDescriptor>(mFailures));
  return mOwned.back().get();
}

AAX_Result RecordingEffectDescriptor::AddComponent(AAX_IComponentDescriptor* component)
{
  // A null pointer, or a component made by another descriptor, gives AAX_ERROR_NULL_OBJECT before
  // the failure table is asked. Adding the same component twice records it twice.
  const auto owned = std::find_if(mOwned.begin(), mOwned.end(), [&](const auto& c) { return c.get() == component; });
  if (owned == mOwned.end())
    return AAX_ERROR_NULL_OBJECT;
  const auto result = mFailures.ResultOf("AddComponent");
  if (result == AAX_SUCCESS)
    components.push_back(owned->get());
  return result;
}

AAX_Result RecordingEffectDescriptor::AddName(const char* name)
{
  const auto result = mFailures.ResultOf("AddName");
  if (result == AAX_SUCCESS)
    names.emplace_back(name ? name : "");
  return result;
}

AAX_Result RecordingEffectDescriptor::AddCategory(uint32_t category)
{
  const auto result = mFailures.ResultOf("AddCategory");
  if (result == AAX_SUCCESS)
    categories.push_back(category);
  return result;
}

AAX_Result RecordingEffectDescriptor::AddCreateEffectParameters(AAX_CreateEffectParametersProc create)
{
  const auto result = mFailures.ResultOf("AddCreateEffectParameters");
  if (result == AAX_SUCCESS)
    createEffectParameters = create;
  return result;
}

AAX_Result RecordingEffectDescriptor::AddCreateEffectGUI(AAX_CreateEffectGUIProc create)
{
  const auto result = mFailures.ResultOf("AddCreateEffectGUI");
  if (result == AAX_SUCCESS)
    createEffectGUI = create;
  return result;
}

AAX_IEffectDescriptor* RecordingCollection::NewDescriptor()
{
  if (!descriptorsAvailable)
    return nullptr;
  mOwned.push_back(std::make_unique<RecordingEffectDescriptor>(failures));
  // This copies the collection's flag, and the descriptor's own flag can still be changed
  // afterwards.
  mOwned.back()->componentsAvailable = componentsAvailable;
  return mOwned.back().get();
}

AAX_Result RecordingCollection::AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor)
{
  const auto owned = std::find_if(mOwned.begin(), mOwned.end(), [&](const auto& d) { return d.get() == descriptor; });
  // Both checks come before the failure table is asked. The same identifier may be added more than
  // once.
  if (!effectId || owned == mOwned.end())
    return AAX_ERROR_NULL_OBJECT;
  const auto result = failures.ResultOf("AddEffect");
  if (result == AAX_SUCCESS)
    effects.emplace_back(effectId, owned->get());
  return result;
}

AAX_Result RecordingCollection::SetManufacturerName(const char* name)
{
  const auto result = failures.ResultOf("SetManufacturerName");
  if (result == AAX_SUCCESS)
    manufacturerName = name ? name : "";
  return result;
}

AAX_Result RecordingCollection::AddPackageName(const char* name)
{
  const auto result = failures.ResultOf("AddPackageName");
  if (result == AAX_SUCCESS)
    packageNames.emplace_back(name ? name : "");
  return result;
}

AAX_Result RecordingCollection::SetPackageVersion(uint32_t version)
{
  const auto result = failures.ResultOf("SetPackageVersion");
  if (result == AAX_SUCCESS)
    packageVersion = version;
  return result;
}

const RecordingEffectDescriptor* RecordingCollection::Effect(std::string_view effectId) const
{
  // When identifiers repeat, the first one registered wins.
  for (const auto& [id, effect] : effects)
    if (id == effectId)
      return effect;
  return nullptr;
}
