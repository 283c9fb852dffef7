/*
 * Holds the plain values that one AAX processing component is described with. Callers fill it for
 * each configuration, and DescribeAaxSetup reads it. Reset restores every field by assigning a
 * freshly default-made record.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/aax/sdk/AaxResult.h"
#include "format/aax/sdk/AaxStemFormat.h"

struct AaxMidiNodeSetup
{
  bool wanted = false;
  std::string name;
  uint32_t channelMask = 0xFFFF;
};

// Everything one processing component of an AAX effect is described with. A default-made
// record is the reset state; the names are owned here so they outlive the description.
struct AaxSetupRecord
{
  static constexpr int kMaxAuxOutputStems = 32;

  AaxMidiNodeSetup globalMidi{false, "GlobalMIDI", 0xFFFF};
  AaxMidiNodeSetup inputMidi{false, "InputMIDI", 0xFFFF};
  AaxMidiNodeSetup outputMidi{false, "OutputMIDI", 0xFFFF};
  bool transportWanted = false;
  std::string transportName = "Transport";
  // These extra input MIDI nodes reuse inputMidi's name and mask, and they are added only while
  // inputMidi.wanted is true.
  int numAdditionalInputMidiNodes = 0;

  std::vector<AAX_CTypeID> meterIds;

  // Only the first numAuxOutputStems entries of the two arrays below are described;
  // DescribeAaxSetup clamps the count to 0..kMaxAuxOutputStems.
  int numAuxOutputStems = 0;
  std::array<std::string, kMaxAuxOutputStems> auxOutputNames{};
  std::array<AAX_EStemFormat, kMaxAuxOutputStems> auxOutputStemFormats = MonoStems();

  // None leaves the matching hybrid property out of the description.
  AAX_EStemFormat hybridInputStemFormat = AAX_EStemFormat::None;
  AAX_EStemFormat hybridOutputStemFormat = AAX_EStemFormat::None;
  AAX_EStemFormat inputStemFormat = AAX_EStemFormat::Mono;
  AAX_EStemFormat outputStemFormat = AAX_EStemFormat::Mono;

  bool canBypass = true;
  bool sideChainInput = false;

  AAX_CTypeID manufacturerId = AAX_TYPEID_NONE;
  AAX_CTypeID productId = AAX_TYPEID_NONE;
  AAX_CTypeID nativeId = AAX_TYPEID_NONE;
  AAX_CTypeID audioSuiteId = AAX_TYPEID_NONE;

  int32_t latencyContribution = 0;

  void Reset() { *this = AaxSetupRecord{}; }

private:
  // This function is constexpr so it can initialise auxOutputStemFormats, leaving every slot Mono
  // until a configuration sets its own.
  static constexpr std::array<AAX_EStemFormat, kMaxAuxOutputStems> MonoStems()
  {
    std::array<AAX_EStemFormat, kMaxAuxOutputStems> stems{};
    stems.fill(AAX_EStemFormat::Mono);
    return stems;
  }
};
