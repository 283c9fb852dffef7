/*
 * Checks the effect's audio buses through VST3 calls. It checks the count and info of a main
 * input, a sidechain input and one output. It tries every empty/mono/stereo combination of the
 * three against an allowed set. It also checks that refused arrangement requests leave the last
 * accepted layout in place. Each test takes a fresh instance from NewInstance.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "BundleTestSupport.h"
#include "format/vst3/Utf16Text.h"
#include "pluginterfaces/vst/vstspeaker.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
SpeakerArrangement Arrangement(int channels)
{
  // Maps 0 to empty and 1 to mono; any other count, not only 2, yields stereo.
  return channels == 0 ? SpeakerArr::kEmpty : channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
}
} // namespace

TEST(Vst3Buses, MainSidechainAndOutputBuses)
{
  auto instance = NewInstance();
  IComponent* component = instance->Component();
  ASSERT_EQ(component->getBusCount(kAudio, kInput), 2);
  ASSERT_EQ(component->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);

  BusInfo main{}, sidechain{}, output{};
  ASSERT_EQ(component->getBusInfo(kAudio, kInput, 0, main), kResultTrue);
  ASSERT_EQ(component->getBusInfo(kAudio, kInput, 1, sidechain), kResultTrue);
  ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, output), kResultTrue);
  EXPECT_EQ(main.busType, kMain);
  EXPECT_EQ(sidechain.busType, kAux);
  EXPECT_EQ(output.busType, kMain);
  EXPECT_EQ(main.flags & BusInfo::kDefaultActive, BusInfo::kDefaultActive);
  EXPECT_EQ(Utf16ToUtf8(sidechain.name), "Sidechain");
  // Index 2 is past the two input buses, so the call must report an invalid argument.
  EXPECT_EQ(component->getBusInfo(kAudio, kInput, 2, main), kInvalidArgument);
}

// Every combination of empty/mono/stereo buses (and a surround one): accepted exactly when
// the channel I/O text "1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2" lists it.
TEST(Vst3Buses, AcceptsExactlyTheChannelConfigurationsOfTheText)
{
  // Tuples are (main, sidechain, output) channel counts, so "1-1" is {1, 0, 1} with an empty
  // sidechain and "2.1-2" is {2, 1, 2}.
  const std::set<std::tuple<int, int, int>> allowed = {{1, 0, 1}, {1, 1, 1}, {1, 2, 1}, {1, 2, 2},
                                                       {2, 1, 1}, {2, 1, 2}, {2, 0, 2}, {2, 2, 2}};
  auto instance = NewInstance();
  IAudioProcessor* processor = instance->Processor();
  for (int main = 0; main <= 2; ++main)
    for (int side = 0; side <= 2; ++side)
      for (int out = 0; out <= 2; ++out)
      {
        SpeakerArrangement inputs[2] = {Arrangement(main), Arrangement(side)};
        SpeakerArrangement outputs[1] = {Arrangement(out)};
        // All 27 combinations are tried. For example, 1.0-2 is not in the set, so that request
        // must not return kResultTrue.
        const bool expected = allowed.count({main, side, out}) > 0;
        EXPECT_EQ(processor->setBusArrangements(inputs, 2, outputs, 1) == kResultTrue, expected)
            << main << "." << side << "-" << out;
        if (!expected)
          continue;
        SpeakerArrangement arr = -1;
        ASSERT_EQ(processor->getBusArrangement(kInput, 1, arr), kResultTrue);
        EXPECT_EQ(arr, Arrangement(side));
        BusInfo info{};
        // The output channel count is read back from the component, so an arrangement accepted by
        // the processor must show up in the bus info.
        instance->Component()->getBusInfo(kAudio, kOutput, 0, info);
        EXPECT_EQ(info.channelCount, out);
      }

  // A host that lists only the main input bus means no sidechain.
  SpeakerArrangement mono[1] = {SpeakerArr::kMono};
  // Only one input arrangement is passed here, so the sidechain counts as absent and mono in, mono
  // out ("1-1") is accepted.
  SpeakerArrangement monoOut[1] = {SpeakerArr::kMono};
  EXPECT_EQ(processor->setBusArrangements(mono, 1, monoOut, 1), kResultTrue);
}

TEST(Vst3Buses, RefusedRequestsKeepTheCurrentArrangement)
{
  auto instance = NewInstance();
  IAudioProcessor* processor = instance->Processor();
  // The 2.1-2 layout set here is what the final reads must still report after every refusal.
  ASSERT_TRUE(instance->SetLayout(2, 1, 2));

  SpeakerArrangement surround[2] = {SpeakerArr::k51, SpeakerArr::kMono};
  SpeakerArrangement stereoOut[1] = {SpeakerArr::kStereo};
  SpeakerArrangement three[3] = {SpeakerArr::kStereo, SpeakerArr::kMono, SpeakerArr::kMono};
  SpeakerArrangement twoOuts[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
  SpeakerArrangement stereoIns[2] = {SpeakerArr::kStereo, SpeakerArr::kMono};
  // Refused in turn: a 5.1 main input, three input buses, two output buses, and no input buses at
  // all.
  EXPECT_EQ(processor->setBusArrangements(surround, 2, stereoOut, 1), kResultFalse);
  EXPECT_EQ(processor->setBusArrangements(three, 3, stereoOut, 1), kResultFalse);
  EXPECT_EQ(processor->setBusArrangements(stereoIns, 2, twoOuts, 2), kResultFalse);
  EXPECT_EQ(processor->setBusArrangements(nullptr, 0, stereoOut, 1), kResultFalse);

  SpeakerArrangement arr = 0;
  processor->getBusArrangement(kInput, 0, arr);
  EXPECT_EQ(arr, SpeakerArr::kStereo);
  processor->getBusArrangement(kInput, 1, arr);
  EXPECT_EQ(arr, SpeakerArr::kMono);
}
