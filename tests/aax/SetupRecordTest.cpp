/*
 * Exercises the AaxSetupRecord from which one channel configuration is described.
 * FillAaxSetupForConfig fills it, Reset restores its defaults, and DescribeAaxSetup passes it to a
 * descriptor created by a RecordingCollection. Filling writes only the fields tied to the
 * configuration and the plug-in, and leaves sideChainInput and the remaining fields as they were,
 * so a caller can set those around the fill. The last test sets fields this plug-in never fills,
 * to show that DescribeAaxSetup forwards them to the host as well.
 */
#include <gtest/gtest.h>

#include "format/aax/AaxEffectDescription.h"
#include "format/aax/DescribeAaxSetup.h"
#include "format/aax/sdk/RecordingCollection.h"
#include "tests/aax/FourCharCode.h"

namespace
{
TEST(FillAaxSetupForConfig, FillsTheRecordForOneConfiguration)
{
  AaxSetupRecord setup;
  setup.sideChainInput = true; // the caller's to set; must survive
  // ChannelConfig{{2}, {2}} is one stereo input bus and one stereo output bus, so both stem
  // formats become stereo and no aux stems are made.
  FillAaxSetupForConfig(ChannelConfig{{2}, {2}}, FourCharCode("IEF2"), FourCharCode("IEA2"), setup);

  EXPECT_EQ(setup.inputStemFormat, AAX_EStemFormat::Stereo);
  EXPECT_EQ(setup.outputStemFormat, AAX_EStemFormat::Stereo);
  EXPECT_EQ(setup.numAuxOutputStems, 0);
  EXPECT_EQ(setup.manufacturerId, 0x426E6978u);
  EXPECT_EQ(setup.productId, 0x71445654u);
  EXPECT_EQ(setup.nativeId, FourCharCode("IEF2"));
  EXPECT_EQ(setup.audioSuiteId, FourCharCode("IEA2"));
  EXPECT_TRUE(setup.canBypass);
  EXPECT_TRUE(setup.sideChainInput);
  EXPECT_EQ(setup.latencyContribution, 0);

  // The MIDI input and output nodes get their names and channel masks, 1 and 0xFFFF, but stay
  // unrequested; only the transport node is wanted.
  EXPECT_FALSE(setup.inputMidi.wanted);
  EXPECT_EQ(setup.inputMidi.name, "BrenixDravelune Midi");
  EXPECT_EQ(setup.inputMidi.channelMask, 1u);
  EXPECT_FALSE(setup.outputMidi.wanted);
  EXPECT_EQ(setup.outputMidi.name, "BrenixDravelune Midi");
  EXPECT_EQ(setup.outputMidi.channelMask, 0xFFFFu);
  EXPECT_TRUE(setup.transportWanted);
  // Left at their reset values.
  EXPECT_FALSE(setup.globalMidi.wanted);
  EXPECT_EQ(setup.globalMidi.name, "GlobalMIDI");
  EXPECT_EQ(setup.numAdditionalInputMidiNodes, 0);
  EXPECT_TRUE(setup.meterIds.empty());
  EXPECT_EQ(setup.hybridInputStemFormat, AAX_EStemFormat::None);
}

TEST(FillAaxSetupForConfig, FurtherOutputBusesBecomeNamedAuxStems)
{
  AaxSetupRecord setup;
  // For output buses {2, 1, 2}, the first becomes the main stereo output and the other two become
  // aux stems named by bus position, Output 2 mono and Output 3 stereo.
  FillAaxSetupForConfig(ChannelConfig{{1}, {2, 1, 2}}, FourCharCode("IEF1"), FourCharCode("IEA1"), setup);

  EXPECT_EQ(setup.inputStemFormat, AAX_EStemFormat::Mono);
  EXPECT_EQ(setup.outputStemFormat, AAX_EStemFormat::Stereo);
  ASSERT_EQ(setup.numAuxOutputStems, 2);
  EXPECT_EQ(setup.auxOutputNames[0], "Output 2");
  EXPECT_EQ(setup.auxOutputNames[1], "Output 3");
  EXPECT_EQ(setup.auxOutputStemFormats[0], AAX_EStemFormat::Mono);
  EXPECT_EQ(setup.auxOutputStemFormats[1], AAX_EStemFormat::Stereo);

  // The names reach the host intact after the record is filled.
  RecordingCollection host;
  auto* effect = host.NewDescriptor();
  ASSERT_EQ(DescribeAaxSetup(setup, *effect), AAX_SUCCESS);
  // NewDescriptor returns the base interface, so it is cast back to RecordingEffectDescriptor to
  // read the component it recorded.
  const auto& component = *static_cast<RecordingEffectDescriptor*>(effect)->components.at(0);
  ASSERT_EQ(component.auxOutputs.size(), 2u);
  EXPECT_EQ(component.auxOutputs[1].name, "Output 3");
  EXPECT_EQ(component.auxOutputs[1].format, AAX_EStemFormat::Stereo);
}

TEST(AaxSetupRecord, ResetRestoresEveryField)
{
  AaxSetupRecord setup;
  // Fills the record with two stereo outputs and the IDs 1 and 2, then sets the side-chain flag,
  // so Reset has a non-default value to undo in every group checked below.
  FillAaxSetupForConfig(ChannelConfig{{2}, {2, 2}}, 1, 2, setup);
  setup.sideChainInput = true;
  setup.Reset();

  EXPECT_EQ(setup.inputMidi.name, "InputMIDI");
  EXPECT_EQ(setup.inputMidi.channelMask, 0xFFFFu);
  EXPECT_EQ(setup.outputMidi.name, "OutputMIDI");
  EXPECT_FALSE(setup.transportWanted);
  EXPECT_EQ(setup.transportName, "Transport");
  EXPECT_EQ(setup.numAuxOutputStems, 0);
  // The aux name slot is emptied and its stem format goes back to mono, even though
  // numAuxOutputStems was 1 before the reset.
  EXPECT_EQ(setup.auxOutputNames[0], "");
  EXPECT_EQ(setup.auxOutputStemFormats[0], AAX_EStemFormat::Mono);
  EXPECT_EQ(setup.inputStemFormat, AAX_EStemFormat::Mono);
  EXPECT_EQ(setup.outputStemFormat, AAX_EStemFormat::Mono);
  EXPECT_FALSE(setup.sideChainInput);
  EXPECT_TRUE(setup.canBypass);
  EXPECT_EQ(setup.manufacturerId, 0x6E6F6E65u); // 'none'
  EXPECT_EQ(setup.nativeId, 0x6E6F6E65u);
}

// Nodes, meters and hybrid formats that this plug-in never asks for, as the host receives them.
TEST(DescribeAaxSetup, PassesEveryWantedNodeAndMeter)
{
  AaxSetupRecord setup;
  // Fields are wanted, name, channel mask in that order, as the checks on the output node below
  // show.
  setup.inputMidi = {true, "In", 1};
  // One additional input node on top of inputMidi gives two LocalInput nodes, ahead of the output
  // and global nodes, four in all.
  setup.numAdditionalInputMidiNodes = 1;
  setup.outputMidi = {true, "Out", 3};
  setup.globalMidi.wanted = true;
  setup.meterIds = {7, 8};
  setup.hybridInputStemFormat = AAX_EStemFormat::Stereo;

  RecordingCollection host;
  auto* effect = static_cast<RecordingEffectDescriptor*>(host.NewDescriptor());
  ASSERT_EQ(DescribeAaxSetup(setup, *effect), AAX_SUCCESS);
  const auto& component = *effect->components.at(0);

  ASSERT_EQ(component.midiNodes.size(), 4u);
  EXPECT_EQ(component.midiNodes[0].type, AAX_EMIDINodeType::LocalInput);
  EXPECT_EQ(component.midiNodes[1].type, AAX_EMIDINodeType::LocalInput);
  EXPECT_EQ(component.midiNodes[2].name, "Out");
  EXPECT_EQ(component.midiNodes[2].channelMask, 3u);
  EXPECT_EQ(component.midiNodes[3].name, "GlobalMIDI");
  EXPECT_EQ(component.meters, (std::vector<AAX_CTypeID>{7, 8}));
  EXPECT_EQ(component.Property(AAX_EProperty::HybridInputStemFormat), int32_t(AAX_EStemFormat::Stereo));
  EXPECT_FALSE(component.Property(AAX_EProperty::HybridOutputStemFormat));
  // sideChainInput keeps its default false here, so the component gets no side-chain input.
  EXPECT_EQ(component.sideChainInputs, 0);
}
} // namespace
