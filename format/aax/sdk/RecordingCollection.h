#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/aax/sdk/AaxCollection.h"

// A host-side collection that records everything a module describes, so that the
// description can be read back. Chosen calls can be made to fail, by method name
// ("AddName", "AddSideChainIn", ...); a failing call records nothing.
class AaxCallFailures
{
public:
  void Fail(std::string call, AAX_Result result) { mResults[std::move(call)] = result; }
  AAX_Result ResultOf(std::string_view call) const;

private:
  std::map<std::string, AAX_Result, std::less<>> mResults;
};

struct RecordedMidiNode
{
  AAX_EMIDINodeType type;
  std::string name;
  uint32_t channelMask;
};

struct RecordedAuxOutput
{
  AAX_EStemFormat format;
  std::string name;
};

class RecordingComponentDescriptor : public AAX_IComponentDescriptor
{
public:
  explicit RecordingComponentDescriptor(const AaxCallFailures& failures) : mFailures(failures) {}

  AAX_Result AddProperty(AAX_EProperty property, int32_t value) override;
  AAX_Result AddSideChainIn() override;
  AAX_Result AddMIDINode(AAX_EMIDINodeType type, const char* name, uint32_t channelMask) override;
  AAX_Result AddAuxOutputStem(AAX_EStemFormat format, const char* name) override;
  AAX_Result AddMeters(const AAX_CTypeID* meterIds, uint32_t count) override;

  std::optional<int32_t> Property(AAX_EProperty property) const;

  std::map<AAX_EProperty, int32_t> properties;
  int sideChainInputs = 0;
  std::vector<RecordedMidiNode> midiNodes;
  std::vector<RecordedAuxOutput> auxOutputs;
  std::vector<AAX_CTypeID> meters;

private:
  const AaxCallFailures& mFailures;
};

class RecordingEffectDescriptor : public AAX_IEffectDescriptor
{
public:
  explicit RecordingEffectDescriptor(const AaxCallFailures& failures) : mFailures(failures) {}

  AAX_IComponentDescriptor* NewComponentDescriptor() override;
  AAX_Result AddComponent(AAX_IComponentDescriptor* component) override;
  AAX_Result AddName(const char* name) override;
  AAX_Result AddCategory(uint32_t category) override;
  AAX_Result AddCreateEffectParameters(AAX_CreateEffectParametersProc create) override;
  AAX_Result AddCreateEffectGUI(AAX_CreateEffectGUIProc create) override;

  // When false, NewComponentDescriptor hands out nothing.
  bool componentsAvailable = true;
  std::vector<std::string> names;
  std::vector<uint32_t> categories;
  // Components added to the effect, in order.
  std::vector<const RecordingComponentDescriptor*> components;
  AAX_CreateEffectParametersProc createEffectParameters = nullptr;
  AAX_CreateEffectGUIProc createEffectGUI = nullptr;

private:
  const AaxCallFailures& mFailures;
  std::vector<std::unique_ptr<RecordingComponentDescriptor>> mOwned;
};

class RecordingCollection : public AAX_ICollection
{
public:
  AAX_IEffectDescriptor* NewDescriptor() override;
  AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) override;
  AAX_Result SetManufacturerName(const char* name) override;
  AAX_Result AddPackageName(const char* name) override;
  AAX_Result SetPackageVersion(uint32_t version) override;

  // The registered effect of that identifier, or null.
  const RecordingEffectDescriptor* Effect(std::string_view effectId) const;

  AaxCallFailures failures;
  // When false, NewDescriptor hands out nothing.
  bool descriptorsAvailable = true;
  // Components are available on descriptors made while this is true.
  bool componentsAvailable = true;
  std::vector<std::pair<std::string, const RecordingEffectDescriptor*>> effects;
  std::optional<std::string> manufacturerName;
  std::vector<std::string> packageNames;
  std::optional<uint32_t> packageVersion;

private:
  std::vector<std::unique_ptr<RecordingEffectDescriptor>> mOwned;
};
