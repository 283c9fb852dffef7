/*
 * Turns one AaxSetupRecord into a component descriptor on the effect. It adds the side-chain
 * input, MIDI and transport nodes, meters, aux output stems, then the ID, stem-format, bypass and
 * latency properties, and finally the component itself. Results are or-ed together, so one failure
 * does not stop the remaining calls. A null descriptor returns AAX_ERROR_NULL_OBJECT before
 * anything is added.
 */
#include "format/aax/DescribeAaxSetup.h"

#include <algorithm>

namespace
{
int32_t StemValue(AAX_EStemFormat format) { return static_cast<int32_t>(format); }

AAX_Result AddNodeIfWanted(AAX_IComponentDescriptor& component, AAX_EMIDINodeType type, const AaxMidiNodeSetup& node)
{
  // A node that is not wanted counts as success, so or-ing its result changes nothing.
  return node.wanted ? component.AddMIDINode(type, node.name.c_str(), node.channelMask) : AAX_SUCCESS;
}
} // namespace

AAX_Result DescribeAaxSetup(const AaxSetupRecord& setup, AAX_IEffectDescriptor& effect)
{
  AAX_IComponentDescriptor* component = effect.NewComponentDescriptor();
  if (!component)
    return AAX_ERROR_NULL_OBJECT;

  AAX_Result result = AAX_SUCCESS;
  if (setup.sideChainInput)
    result |= component->AddSideChainIn();

  result |= AddNodeIfWanted(*component, AAX_EMIDINodeType::LocalInput, setup.inputMidi);
  // Extra input nodes repeat inputMidi's name and mask; while inputMidi.wanted is false, the count
  // is ignored.
  for (int i = 0; setup.inputMidi.wanted && i < setup.numAdditionalInputMidiNodes; ++i)
    result |= component->AddMIDINode(AAX_EMIDINodeType::LocalInput, setup.inputMidi.name.c_str(),
                                     setup.inputMidi.channelMask);
  result |= AddNodeIfWanted(*component, AAX_EMIDINodeType::LocalOutput, setup.outputMidi);
  result |= AddNodeIfWanted(*component, AAX_EMIDINodeType::Global, setup.globalMidi);
  if (setup.transportWanted)
    result |= component->AddMIDINode(AAX_EMIDINodeType::Transport, setup.transportName.c_str(), 0xFFFF);

  // An empty meter list adds nothing, so the data pointer of an empty vector is never passed.
  if (!setup.meterIds.empty())
    result |= component->AddMeters(setup.meterIds.data(), static_cast<uint32_t>(setup.meterIds.size()));

  // The clamp keeps a negative or oversized count from reading past the fixed arrays.
  const int auxStems = std::clamp(setup.numAuxOutputStems, 0, AaxSetupRecord::kMaxAuxOutputStems);
  for (int i = 0; i < auxStems; ++i)
    result |= component->AddAuxOutputStem(setup.auxOutputStemFormats[i], setup.auxOutputNames[i].c_str());

  result |= component->AddProperty(AAX_EProperty::ManufacturerID, static_cast<int32_t>(setup.manufacturerId));
  result |= component->AddProperty(AAX_EProperty::ProductID, static_cast<int32_t>(setup.productId));
  result |= component->AddProperty(AAX_EProperty::PlugInID_Native, static_cast<int32_t>(setup.nativeId));
  result |= component->AddProperty(AAX_EProperty::PlugInID_AudioSuite, static_cast<int32_t>(setup.audioSuiteId));
  result |= component->AddProperty(AAX_EProperty::InputStemFormat, StemValue(setup.inputStemFormat));
  result |= component->AddProperty(AAX_EProperty::OutputStemFormat, StemValue(setup.outputStemFormat));
  if (setup.hybridInputStemFormat != AAX_EStemFormat::None)
    result |= component->AddProperty(AAX_EProperty::HybridInputStemFormat, StemValue(setup.hybridInputStemFormat));
  if (setup.hybridOutputStemFormat != AAX_EStemFormat::None)
    result |= component->AddProperty(AAX_EProperty::HybridOutputStemFormat, StemValue(setup.hybridOutputStemFormat));
  result |= component->AddProperty(AAX_EProperty::CanBypass, setup.canBypass ? 1 : 0);
  result |= component->AddProperty(AAX_EProperty::LatencyContribution, setup.latencyContribution);

  // The component is added even when earlier calls on it failed; those failures show only in the
  // returned result.
  result |= effect.AddComponent(component);
  return result;
}
