/*
 * Builds the description of the plug-in's single effect: names, category, one component per
 * selected configuration, the creation functions, then registration and package metadata. Every
 * call's result passes through Checked and is or-ed into one result, so a failure is reported but
 * the later steps still run. The effect is added only when everything before that succeeded; the
 * manufacturer name and package version are set either way.
 */
#include "format/aax/AaxEffectDescription.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "format/aax/AaxConfigurations.h"
#include "format/aax/AaxIdentity.h"
#include "format/aax/AaxStemFormats.h"
#include "format/aax/DescribeAaxSetup.h"
#include "format/aax/sdk/AaxAssert.h"

namespace
{
// A failing call is reported and the description goes on, so the host learns as much as it can.
AAX_Result Checked(AAX_Result err)
{
  if (err != AAX_SUCCESS)
    AAX_ReportAssertionFailure("err == AAX_SUCCESS");
  return err;
}

std::string AuxOutputName(int number)
{
  char name[32];
  std::snprintf(name, sizeof(name), kAaxAuxOutputNameFormat, number);
  return name;
}
} // namespace

void FillAaxSetupForConfig(const ChannelConfig& config, AAX_CTypeID nativeId, AAX_CTypeID audioSuiteId,
                           AaxSetupRecord& setup)
{
  setup.inputStemFormat = AaxStemFormatForChannels(config.MainInputs());
  setup.outputStemFormat = AaxStemFormatForChannels(config.MainOutputs());

  const int outputBuses = static_cast<int>(config.outputBuses.size());
  // Each output bus after the first becomes an aux stem, up to kMaxAuxOutputStems. For example, 3
  // output buses give 2 aux stems, taken from buses 1 and 2 and named with 2 and 3.
  setup.numAuxOutputStems = std::min(std::max(outputBuses - 1, 0), AaxSetupRecord::kMaxAuxOutputStems);
  for (int i = 0; i < setup.numAuxOutputStems; ++i)
  {
    setup.auxOutputStemFormats[i] = AaxStemFormatForChannels(config.outputBuses[i + 1]);
    setup.auxOutputNames[i] = AuxOutputName(i + 2);
  }

  setup.manufacturerId = kMakerId;
  setup.productId = kUniqueId;
  setup.nativeId = nativeId;
  setup.audioSuiteId = audioSuiteId;
  setup.canBypass = true;

  setup.inputMidi = {false, kAaxMidiNodeName, 1};
  setup.outputMidi = {false, kAaxMidiNodeName, 0xFFFF};
  setup.transportWanted = true;
  setup.latencyContribution = 0;
}

AAX_Result DescribeAaxEffect(AAX_ICollection* collection, const AaxCreateFunctions& create)
{
  if (!collection)
    return AAX_ERROR_NULL_OBJECT;
  AAX_IEffectDescriptor* effect = collection->NewDescriptor();
  if (!effect)
    return AAX_ERROR_NULL_OBJECT;

  AAX_Result result = AAX_SUCCESS;
  // kPluginName may hold several names on separate lines. Each non-empty line becomes both an
  // effect name and a package name.
  std::istringstream lines{std::string(kPluginName)};
  for (std::string line; std::getline(lines, line, '\n');)
  {
    if (line.empty())
      continue;
    result |= Checked(effect->AddName(line.c_str()));
    result |= Checked(collection->AddPackageName(line.c_str()));
  }
  result |= Checked(effect->AddCategory(kAaxCategory));

  AaxSetupRecord setup;
  for (const auto& described : SelectAaxConfigurations(kChannelIO))
  {
    // Resetting first returns the fields that Fill does not set to their defaults, so nothing
    // carries over from the previous configuration.
    setup.Reset();
    FillAaxSetupForConfig(described.config, described.nativeId, described.audioSuiteId, setup);
    setup.sideChainInput = described.sideChainInput;
    result |= Checked(DescribeAaxSetup(setup, *effect));
  }

  result |= Checked(effect->AddCreateEffectParameters(create.effectParameters));
  result |= Checked(effect->AddCreateEffectGUI(create.editor));

  // Any earlier failure skips registration, so a partly described effect is never added.
  if (result == AAX_SUCCESS)
    result |= Checked(collection->AddEffect(kAaxEffectId, effect));

  result |= Checked(collection->SetManufacturerName(kMakerName));
  result |= Checked(collection->SetPackageVersion(kAaxPackageVersion));
  return result;
}
