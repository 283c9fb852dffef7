#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PageCalls.h"
#include "RecordingPlugin.h"
#include "RecordingWebView.h"
#include "TestSignals.h"
#include "plugin/IdleTick.h"
#include "ui/MessageTags.h"

// What the page's chart shows for a fixed input rendered with the editor open: the spectrum
// message after the last display frame of the render, held against the messages recorded in
// SpectrumMessageGolden.inc. The display frames' work is spread over the blocks that follow
// them; once a frame is published the page must get the same curves as ever, to rounding.
namespace
{
constexpr double kRate = 48000.0;

const char* const kGolden =
#include "SpectrumMessageGolden.inc"
    ;

// Stereo noise and tones under a steady key of a tone and noise.
std::vector<std::vector<double>> Input(int frames)
{
  std::vector<std::vector<double>> x(4, std::vector<double>(static_cast<std::size_t>(frames)));
  Noise noise(5);
  for (int i = 0; i < frames; ++i)
  {
    const auto at = static_cast<std::size_t>(i);
    const double t = i / kRate;
    x[0][at] = 0.1 * noise.Next() + 0.2 * std::sin(2 * std::numbers::pi * 220 * t) +
               0.1 * std::sin(2 * std::numbers::pi * 1375 * t);
    x[1][at] = 0.1 * noise.Next() + 0.2 * std::sin(2 * std::numbers::pi * 330 * t) +
               0.1 * std::sin(2 * std::numbers::pi * 2750 * t);
    x[2][at] = 0.6 * std::sin(2 * std::numbers::pi * 1375 * t) + 0.05 * noise.Next();
    x[3][at] = 0.4 * std::sin(2 * std::numbers::pi * 440 * t) + 0.05 * noise.Next();
  }
  return x;
}

// The spectrum messages among the page calls.
std::vector<nlohmann::json> Spectra(const std::vector<std::string>& scripts)
{
  std::vector<nlohmann::json> spectra;
  const std::string prefix = "SAMFD(" + std::to_string(SPECTRUM_MSG_TAG) + ", ";
  for (const std::string& script : scripts)
    if (script.rfind(prefix, 0) == 0)
      spectra.push_back(SamfdPayload(script, SPECTRUM_MSG_TAG));
  return spectra;
}

class SpectrumMessage : public ::testing::TestWithParam<int>
{};

TEST_P(SpectrumMessage, ShowsWhatItAlwaysShowed)
{
  const int block = GetParam();
  RecordingPlugin plugin;
  RecordingWebView view;
  plugin.AttachWebView(&view);
  plugin.SetProcessingSetup(kRate, block);
  plugin.SetBusConnections(2, 2, 2);
  plugin.NotifyAllParametersChanged(kSourceInit);
  plugin.PrepareEngines();
  plugin.mEditorOpen = true;

  // Ten display hops and all but one block of the next: the last frame due has had every
  // block before the next one to be worked out in.
  const int frames = 10 * 2048 + 2048 - block;
  auto in = Input(frames);
  std::vector<double> outL(static_cast<std::size_t>(block)), outR(outL.size());
  for (int offset = 0; offset < frames; offset += block)
  {
    double* inputs[] = {in[0].data() + offset, in[1].data() + offset, in[2].data() + offset, in[3].data() + offset};
    double* outputs[] = {outL.data(), outR.data()};
    plugin.ProcessBlock(inputs, 4, outputs, 2, block);
  }
  EXPECT_FALSE(plugin.mDisplayAnalyser.FrameInProgress());
  RunIdleTick(plugin, [] { return 1.0; });

  const std::vector<nlohmann::json> spectra = Spectra(view.scripts);
  ASSERT_EQ(spectra.size(), 1u);
  const nlohmann::json& got = spectra[0];
  const nlohmann::json expected = nlohmann::json::parse(kGolden)[std::to_string(block)];
  EXPECT_EQ(got["fftSize"], expected["fftSize"]);
  EXPECT_EQ(got["sampleRate"], expected["sampleRate"]);
  EXPECT_EQ(got["freqs"], expected["freqs"]);
  // The transforms round differently now, and the gains with them: some 1e-13 dB.
  for (const char* curve : {"input", "output", "gr"})
  {
    ASSERT_EQ(got[curve].size(), 256u) << curve;
    for (std::size_t i = 0; i < 256; ++i)
      ASSERT_NEAR(got[curve][i].get<double>(), expected[curve][i].get<double>(), 1e-11) << curve << " point " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, SpectrumMessage, ::testing::Values(128, 1024),
                         [](const auto& info) { return "block" + std::to_string(info.param); });

// While the editor is open no block does a whole display frame: a frame taken in one block
// is still unpublished after it when later blocks of the hop are to come.
TEST(SpectrumMessage, FramesAreWorkedOutOverTheFollowingBlocks)
{
  RecordingPlugin plugin;
  plugin.SetProcessingSetup(kRate, 128);
  plugin.SetBusConnections(2, 2, 2);
  plugin.NotifyAllParametersChanged(kSourceInit);
  plugin.PrepareEngines();
  plugin.mEditorOpen = true;
  auto in = Input(2048 + 15 * 128);
  std::vector<double> outL(128), outR(128);
  int publishedAfter = -1;
  for (int b = 0; b < 31; ++b)
  {
    double* inputs[] = {in[0].data() + b * 128, in[1].data() + b * 128, in[2].data() + b * 128, in[3].data() + b * 128};
    double* outputs[] = {outL.data(), outR.data()};
    plugin.ProcessBlock(inputs, 4, outputs, 2, 128);
    if (b == 15)
    {
      EXPECT_TRUE(plugin.mDisplayAnalyser.FrameInProgress()) << "the frame falls due with block 16";
    }
    if (publishedAfter < 0 && plugin.mDisplayAnalyser.mSpectrumReady.load())
      publishedAfter = b;
  }
  EXPECT_GT(publishedAfter, 15);
  EXPECT_LT(publishedAfter, 31) << "published before the next frame falls due";
}
} // namespace
