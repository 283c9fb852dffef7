#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "RecordingPlugin.h"
#include "RecordingWebView.h"
#include "RenderHarness.h"
#include "framework/Base64.h"
#include "plugin/IdleTick.h"
#include "ui/MessageTags.h"

namespace
{
struct PageMessage
{
  int tag;
  int size;
  std::string text;
};

// The SAMFD calls among the scripts, decoded.
std::vector<PageMessage> ArbitraryMessages(const std::vector<std::string>& scripts)
{
  static const std::regex samfd(R"re(^SAMFD\((-?\d+), (\d+), "([A-Za-z0-9+/=]*)"\)$)re");
  std::vector<PageMessage> messages;
  for (const std::string& script : scripts)
  {
    std::smatch match;
    if (!std::regex_match(script, match, samfd))
      continue;
    const std::string encoded = match[3];
    std::vector<uint8_t> bytes(encoded.size());
    const std::size_t n = Base64Decode(encoded.data(), encoded.size(), bytes.data(), bytes.size());
    messages.push_back({std::stoi(match[1]), std::stoi(match[2]), std::string(bytes.begin(), bytes.begin() + n)});
  }
  return messages;
}

// Only the scripts of that tag go through the regex, which recurses per character: a run of
// spectrum messages would overflow the stack of a sanitizer build.
std::vector<PageMessage> MessagesWithTag(const std::vector<std::string>& scripts, int tag)
{
  const std::string prefix = "SAMFD(" + std::to_string(tag) + ", ";
  std::vector<std::string> ofTag;
  for (const std::string& script : scripts)
    if (script.rfind(prefix, 0) == 0)
      ofTag.push_back(script);
  return ArbitraryMessages(ofTag);
}

// An open editor on a plug-in with a known rate, a page that records every call and a clock
// the test moves by hand.
class IdleTickTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    plugin.AttachWebView(&view);
    plugin.mEditorOpen = true;
    plugin.mSampleRate = 48000.0;
    plugin.mInfoDirty = false;
    plugin.mAutoTimeChanged = false;
    plugin.changes.clear();
    plugin.editorChanges.clear();
    plugin.mDisplayAnalyser.Reset();
  }

  void Tick()
  {
    RunIdleTick(plugin, [this] { return now; });
  }

  // Published display spectra with every bin at the given amplitudes, and every
  // gain-reduction bin at grDb.
  void PublishSpectra(double inAmplitude, double outAmplitude, double grDb)
  {
    DisplayAnalyser& analyser = plugin.mDisplayAnalyser;
    {
      std::lock_guard<std::mutex> lock(analyser.mSpectrumMutex);
      analyser.mDisplaySharedIn.assign(analyser.mDisplaySharedIn.size(), inAmplitude);
      analyser.mDisplaySharedOut.assign(analyser.mDisplaySharedOut.size(), outAmplitude);
    }
    {
      std::lock_guard<std::mutex> lock(plugin.mGrMutex);
      for (auto& row : plugin.mGrBins)
        for (double& bin : row)
          bin = grDb;
    }
    plugin.mGrReady = true;
    analyser.mSpectrumReady = true;
  }

  std::vector<PageMessage> Spectra() const { return MessagesWithTag(view.scripts, SPECTRUM_MSG_TAG); }

  RecordingPlugin plugin;
  RecordingWebView view;
  double now = 1.0;
};

TEST_F(IdleTickTest, DoesNothingWithoutAnOpenEditorOrASampleRate)
{
  struct Case
  {
    bool editorOpen;
    double sampleRate;
  };
  for (const Case c : {Case{false, 48000.0}, Case{true, 0.0}})
  {
    SCOPED_TRACE(testing::Message() << "editorOpen " << c.editorOpen << " rate " << c.sampleRate);
    view.scripts.clear();
    plugin.mEditorOpen = c.editorOpen;
    plugin.mSampleRate = c.sampleRate;
    plugin.mInfoDirty = true;
    plugin.mAutoTimeChanged = true;
    plugin.mAttackMs = 50.0;
    PublishSpectra(0.1, 0.1, 3.0);

    Tick();

    EXPECT_TRUE(view.scripts.empty());
    EXPECT_TRUE(plugin.mInfoDirty);
    EXPECT_TRUE(plugin.mAutoTimeChanged);
    EXPECT_EQ(plugin.GetParam(kAttack)->Value(), 8.0);
    EXPECT_TRUE(plugin.mLastSentInput.empty());
  }

  // The pending flags are served by the first tick that finds the editor open.
  plugin.mEditorOpen = true;
  plugin.mSampleRate = 48000.0;
  Tick();
  EXPECT_EQ(plugin.GetParam(kAttack)->Value(), 50.0);
  EXPECT_EQ(MessagesWithTag(view.scripts, PLUGIN_INFO_MSG_TAG).size(), 1u);
  EXPECT_FALSE(plugin.mInfoDirty);
  EXPECT_FALSE(plugin.mAutoTimeChanged);
}

TEST_F(IdleTickTest, SendsTheFourLevelsInDecibelsWithAFloorThenTheRuntimeMessage)
{
  plugin.mInPeakL = 0.0;
  plugin.mInPeakR = 1.0;
  plugin.mOutPeakL = 2.0; // no upper clamp
  plugin.mOutPeakR = 1e-9;
  plugin.mGrMeterDb = -3.5;
  plugin.mSidechainPresent = true;

  Tick();

  ASSERT_EQ(view.scripts.size(), 5u);
  EXPECT_EQ(view.scripts[0], "SCVFD(101, -120.000000)");
  EXPECT_EQ(view.scripts[1], "SCVFD(102, 0.000000)");
  EXPECT_EQ(view.scripts[2], "SCVFD(103, 6.020600)");
  EXPECT_EQ(view.scripts[3], "SCVFD(104, -120.000000)");
  // {"gr":-3.5,"sidechain":1} is 25 bytes: 4 * 9 + 1 for the page's buffer.
  EXPECT_EQ(view.scripts[4], "SAMFD(90, 37, \"" + Base64Encode("{\"gr\":-3.5,\"sidechain\":1}", 25) + "\")");
}

// inf and nan are not script numbers: a NaN peak reads as the floor, an infinite one is not
// sent, and the runtime message carries a finite reduction.
TEST_F(IdleTickTest, NonFiniteMeterValuesNeverReachThePage)
{
  plugin.mInPeakL = std::numeric_limits<double>::infinity();
  plugin.mInPeakR = std::numeric_limits<double>::quiet_NaN();
  plugin.mOutPeakL = -std::numeric_limits<double>::infinity();
  plugin.mOutPeakR = 1.0;
  plugin.mGrMeterDb = std::numeric_limits<double>::quiet_NaN();

  Tick();

  EXPECT_EQ(view.scripts,
            (std::vector<std::string>{"SCVFD(102, -120.000000)", "SCVFD(104, 0.000000)",
                                      "SAMFD(90, 33, \"" + Base64Encode("{\"gr\":0.0,\"sidechain\":0}", 24) + "\")"}));
}

// Each value goes out when it differs from the one last sent to the page (by 0.001 dB or more),
// so that a silent editor sends next to nothing tick after tick; a meter that falls back to its
// floor is a change like any other.
TEST_F(IdleTickTest, MetersAndRuntimeMessageGoOutOnlyWhenTheyChanged)
{
  struct Case
  {
    const char* what;
    double inPeakL;
    double grDb;
    bool sidechain;
    std::vector<std::string> sent; // SCVFD(101, ...) or the runtime text
  };
  const std::string silence = "{\"gr\":0.0,\"sidechain\":0}";
  const Case ticks[] = {
      {"first tick: everything",
       0.0,
       0.0,
       false,
       {"SCVFD(101, -120.000000)", "SCVFD(102, -120.000000)", "SCVFD(103, -120.000000)", "SCVFD(104, -120.000000)",
        silence}},
      {"silence again", 0.0, 0.0, false, {}},
      {"a level", 0.5, 0.0, false, {"SCVFD(101, -6.020600)"}},
      {"the same level", 0.5, 0.0, false, {}},
      {"a reduction", 0.5, 3.25, false, {"{\"gr\":3.25,\"sidechain\":0}"}},
      {"reduction moved by less than can be seen", 0.5, 3.2505, false, {}},
      {"the key arrives, reduction unchanged", 0.5, 3.25, true, {"{\"gr\":3.25,\"sidechain\":1}"}},
      {"reduction moved by a hundredth", 0.5, 3.26, true, {"{\"gr\":3.26,\"sidechain\":1}"}},
      {"back to the floor and no reduction",
       0.0,
       0.0,
       true,
       {"SCVFD(101, -120.000000)", "{\"gr\":0.0,\"sidechain\":1}"}},
      {"a NaN reduction reads as none: unchanged", 0.0, std::numeric_limits<double>::quiet_NaN(), true, {}},
  };
  for (const Case& c : ticks)
  {
    SCOPED_TRACE(c.what);
    view.scripts.clear();
    plugin.mInPeakL = c.inPeakL;
    plugin.mGrMeterDb = c.grDb;
    plugin.mSidechainPresent = c.sidechain;
    Tick();
    std::vector<std::string> sent;
    for (const std::string& script : view.scripts)
      sent.push_back(script.rfind("SCVFD", 0) == 0 ? script : ArbitraryMessages({script}).at(0).text);
    EXPECT_EQ(sent, c.sent);
  }

  // The unchanged runtime message goes out again half a second after the last one, the
  // unchanged levels do not (steps exact in binary).
  for (const auto& [seconds, runtimeMessages] : {std::pair{0.25, 0u}, std::pair{0.25, 1u}, std::pair{0.25, 0u}})
  {
    view.scripts.clear();
    now += seconds;
    Tick();
    EXPECT_EQ(MessagesWithTag(view.scripts, RUNTIME_MSG_TAG).size(), runtimeMessages) << now;
    EXPECT_EQ(view.scripts.size(), runtimeMessages);
  }
}

// A page that opens (or reloads, or is shown again) has seen nothing: the next tick sends the
// meters, the runtime message and the spectrum although none of them moved, and although the
// transport is stopped so that no new spectrum is published.
TEST_F(IdleTickTest, ANewOrShownPageGetsEverythingOnTheNextTick)
{
  PublishSpectra(0.1, 0.1, 3.0);
  Tick();
  ASSERT_EQ(Spectra().size(), 1u);
  const std::string spectrum = Spectra()[0].text;
  now += 0.1;
  Tick();
  ASSERT_EQ(Spectra().size(), 1u);

  const std::function<void()> reopenings[] = {
      [this] { plugin.HandleEditorOpened(); },
      [this] {
        plugin.SetEditorHidden(true);
        plugin.SetEditorHidden(false);
      },
  };
  for (const auto& reopen : reopenings)
  {
    reopen();
    view.scripts.clear();
    now += 0.01; // well within the spectrum's interval
    Tick();
    EXPECT_EQ(MessagesWithTag(view.scripts, RUNTIME_MSG_TAG).size(), 1u);
    EXPECT_EQ(std::count_if(view.scripts.begin(), view.scripts.end(),
                            [](const std::string& s) { return s.rfind("SCVFD(", 0) == 0; }),
              4);
    ASSERT_EQ(Spectra().size(), 1u);
    EXPECT_EQ(Spectra()[0].text, spectrum);

    view.scripts.clear();
    now += 0.1;
    Tick();
    EXPECT_TRUE(view.scripts.empty()) << "and then nothing until something changes";
    now += 0.5; // past the runtime message's refresh
    Tick();
  }
}

TEST_F(IdleTickTest, SpectrumMessageCarriesTheCurvesWithSortedKeys)
{
  plugin.mDisplayAnalyser.mSpectrumReady = false;
  Tick();
  EXPECT_TRUE(Spectra().empty()) << "no spectrum before one is published";

  PublishSpectra(0.1, 0.01, 6.0);
  Tick();

  const std::vector<PageMessage> spectra = Spectra();
  ASSERT_EQ(spectra.size(), 1u);
  const std::string& text = spectra[0].text;
  EXPECT_EQ(text.rfind("{\"fftSize\":8192,\"freqs\":[", 0), 0u) << text.substr(0, 40);
  EXPECT_LT(text.find("\"gr\":"), text.find("\"input\":"));
  EXPECT_LT(text.find("\"output\":"), text.find("\"sampleRate\":48000.0}"));
  EXPECT_EQ(text.find(' '), std::string::npos);

  DisplayCurves expected;
  plugin.BuildDisplayCurves(expected);
  const nlohmann::json message = nlohmann::json::parse(text);
  EXPECT_EQ(message.size(), 6u);
  EXPECT_EQ(message["freqs"].get<std::vector<double>>(), expected.freqs);
  EXPECT_EQ(message["input"].get<std::vector<double>>(), expected.input);
  EXPECT_EQ(message["output"].get<std::vector<double>>(), expected.output);
  EXPECT_EQ(message["gr"].get<std::vector<double>>(), expected.gr);
  EXPECT_NEAR(message["input"][128].get<double>(), -20.0, 1e-9);
  EXPECT_NEAR(message["output"][128].get<double>(), -40.0, 1e-9);
  EXPECT_NEAR(message["gr"][128].get<double>(), 6.0, 1e-9);

  EXPECT_EQ(plugin.mLastSentInput, expected.input);
  EXPECT_EQ(plugin.mLastSentOutput, expected.output);
  EXPECT_EQ(plugin.mLastSentGr, expected.gr);
  EXPECT_EQ(plugin.mLastSpectrumSendTime, now);
  EXPECT_TRUE(plugin.mDisplayAnalyser.mSpectrumReady) << "tested, not cleared";
}

TEST_F(IdleTickTest, SpectrumIsSentAtMostOncePer50Milliseconds)
{
  // Times chosen so that the differences are exactly 0.05 in binary.
  PublishSpectra(0.1, 0.1, 0.0);
  now = 0.05;
  Tick();
  ASSERT_EQ(Spectra().size(), 1u) << "the first eligible tick sends";

  PublishSpectra(0.5, 0.5, 12.0); // well past the change threshold
  now = 0.09;
  Tick();
  EXPECT_EQ(Spectra().size(), 1u);
  EXPECT_EQ(plugin.mLastSpectrumSendTime, 0.05);

  now = 0.1;
  Tick();
  EXPECT_EQ(Spectra().size(), 2u);
  EXPECT_EQ(plugin.mLastSpectrumSendTime, 0.1);
}

TEST_F(IdleTickTest, SpectrumIsResentOnlyWhenAPointMovedByMoreThanAQuarterDecibel)
{
  enum Curve
  {
    Input,
    Output,
    Gr
  };
  struct Case
  {
    Curve curve;
    double moveDb;
    bool sent;
  };
  const Case cases[] = {{Input, 0.2, false},  {Input, 0.3, true}, {Output, -0.2, false},
                        {Output, -0.3, true}, {Gr, 0.2, false},   {Gr, 0.3, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "curve " << c.curve << " moved " << c.moveDb << " dB");
    SetUp();
    plugin.mLastSentInput.clear();
    plugin.mLastSentOutput.clear();
    plugin.mLastSentGr.clear();
    plugin.mLastSpectrumSendTime = 0.0;
    view.scripts.clear();
    now = 1.0;

    PublishSpectra(0.1, 0.1, 6.0);
    Tick();
    ASSERT_EQ(Spectra().size(), 1u);

    const double gain = std::pow(10.0, c.moveDb / 20.0);
    PublishSpectra(c.curve == Input ? 0.1 * gain : 0.1, c.curve == Output ? 0.1 * gain : 0.1,
                   c.curve == Gr ? 6.0 + c.moveDb : 6.0);
    now = 2.0;
    Tick();
    EXPECT_EQ(Spectra().size(), c.sent ? 2u : 1u);
    EXPECT_EQ(plugin.mLastSpectrumSendTime, c.sent ? 2.0 : 1.0);
  }
}

TEST_F(IdleTickTest, OneMovedPointResendsTheWholeSpectrum)
{
  PublishSpectra(0.1, 0.1, 0.0);
  Tick();
  ASSERT_EQ(Spectra().size(), 1u);

  now = 2.0;
  Tick();
  EXPECT_EQ(Spectra().size(), 1u) << "unchanged curves are not sent again";

  // One display bin near 19.9 kHz doubles: only the chart point over it moves.
  {
    std::lock_guard<std::mutex> lock(plugin.mDisplayAnalyser.mSpectrumMutex);
    plugin.mDisplayAnalyser.mDisplaySharedIn[3400] = 0.2;
  }
  DisplayCurves moved;
  plugin.BuildDisplayCurves(moved);
  int movedPoints = 0;
  for (int i = 0; i < DisplayCurves::kNumPoints; ++i)
    movedPoints += moved.input[static_cast<std::size_t>(i)] != plugin.mLastSentInput[static_cast<std::size_t>(i)];
  ASSERT_EQ(movedPoints, 1);

  now = 3.0;
  Tick();
  const std::vector<PageMessage> spectra = Spectra();
  ASSERT_EQ(spectra.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(spectra[1].text)["input"].size(), 256u);
  EXPECT_EQ(plugin.mLastSentInput, moved.input);
}

TEST_F(IdleTickTest, WritesAutomaticTimesIntoAttackAndReleaseWithoutTheChangeHook)
{
  struct Case
  {
    double attackMs, releaseMs;
    double expectedAttack, expectedRelease;
  };
  // Attack is a whole-millisecond parameter (0..200), Release a continuous one (5..2000);
  // both start at their defaults, 8 and 90.
  const Case cases[] = {
      {12.6, 250.5, 13.0, 250.5}, // Attack rounded to its step
      {8.05, 90.05, 8.0, 90.0},   // closer than 0.1 ms: left alone
      {7.5, 90.125, 8.0, 90.125}, // Attack halves away from zero; Release just over 0.1 ms away
      {300.0, 1.0, 200.0, 5.0},   // clamped to the ranges
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.attackMs << " / " << c.releaseMs);
    SetUp();
    view.scripts.clear();
    plugin.GetParam(kAttack)->Set(8.0);
    plugin.GetParam(kRelease)->Set(90.0);
    plugin.mAttackMs = c.attackMs;
    plugin.mReleaseMs = c.releaseMs;
    plugin.mAutoTimeChanged = true;

    Tick();

    EXPECT_EQ(plugin.GetParam(kAttack)->Value(), c.expectedAttack);
    EXPECT_EQ(plugin.GetParam(kRelease)->Value(), c.expectedRelease);
    EXPECT_FALSE(plugin.mAutoTimeChanged);
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_TRUE(plugin.editorChanges.empty());
    EXPECT_EQ(plugin.mAttackMs, c.attackMs) << "the automatic time itself is kept";
    // The page's greyed knobs show the times in use, once they moved.
    std::vector<std::string> shown;
    for (const std::string& script : view.scripts)
      if (script.rfind("SPVFD", 0) == 0)
        shown.push_back(script);
    const bool moved = c.expectedAttack != 8.0 || c.expectedRelease != 90.0;
    EXPECT_EQ(shown.size(), moved ? 2u : 0u);
    if (moved && shown.size() == 2)
    {
      char attack[64], release[64];
      std::snprintf(attack, sizeof attack, "SPVFD(%d, %f)", kAttack, plugin.GetParam(kAttack)->GetNormalized());
      std::snprintf(release, sizeof release, "SPVFD(%d, %f)", kRelease, plugin.GetParam(kRelease)->GetNormalized());
      EXPECT_EQ(shown[0], attack);
      EXPECT_EQ(shown[1], release);
    }
  }

  // Without the flag nothing is written back.
  plugin.GetParam(kAttack)->Set(8.0);
  plugin.mAttackMs = 100.0;
  Tick();
  EXPECT_EQ(plugin.GetParam(kAttack)->Value(), 8.0);
}

TEST_F(IdleTickTest, SendsThePluginInformationOnceBeforeTheMeters)
{
  plugin.mInfoDirty = true;
  Tick();
  Tick();

  const std::vector<PageMessage> info = MessagesWithTag(view.scripts, PLUGIN_INFO_MSG_TAG);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_TRUE(nlohmann::json::parse(info[0].text).is_object());
  EXPECT_EQ(view.scripts[0].rfind("SAMFD(-2, ", 0), 0u);
  EXPECT_EQ(view.scripts[1], "SCVFD(101, -120.000000)");
  EXPECT_FALSE(plugin.mInfoDirty);
}

TEST_F(IdleTickTest, ServiceIdleTickStampsTheSpectrumWithTheSteadyClock)
{
  PublishSpectra(0.1, 0.1, 0.0);
  const double before = SteadyClockSeconds();
  plugin.ServiceIdleTick();
  const double after = SteadyClockSeconds();

  ASSERT_EQ(Spectra().size(), 1u);
  EXPECT_GE(plugin.mLastSpectrumSendTime, before);
  EXPECT_LE(plugin.mLastSpectrumSendTime, after);
}

// With Auto Time on and a key playing, every block derives new times, and a host automates a
// parameter: neither is in the information, so neither sends it again. It goes out once more
// only when its content changes (here the key goes away), and not again after that.
TEST(IdleTickInformation, SentOnlyWhenItsContentChanges)
{
  RenderHarness h(48000.0, 512, 2, 2, 2);
  RecordingWebView view;
  h.plugin->AttachWebView(&view);
  ASSERT_TRUE(h.plugin->mAutoTime);
  double now = 1.0;
  const auto render = [&](bool withKey) {
    const Signal main = NoiseSignal(512, 0.3, 40 + static_cast<uint64_t>(now * 100));
    const Signal key = NoiseSignal(512, 0.9, 80 + static_cast<uint64_t>(now * 100));
    h.Render(withKey ? std::vector<Signal>{main, main, key, key} : std::vector<Signal>{main, main});
  };
  const auto renderAndTick = [&](bool withKey) {
    render(withKey);
    now += 0.05;
    RunIdleTick(*h.plugin, [&] { return now; });
  };
  render(true); // the key is present when the editor opens
  h.plugin->HandleEditorOpened();
  const auto infoCount = [&] {
    return MessagesWithTag(view.scripts, PLUGIN_INFO_MSG_TAG).size();
  };
  ASSERT_EQ(infoCount(), 1u) << "the opening sends it";

  for (int tick = 0; tick < 40; ++tick)
    renderAndTick(true);
  EXPECT_NE(h.plugin->GetParam(kAttack)->Value(), 8.0) << "automatic times were derived and written back";
  EXPECT_EQ(infoCount(), 1u);

  h.Set(kAmount, 50.0);
  renderAndTick(true);
  EXPECT_EQ(infoCount(), 1u) << "host automation changes nothing in the information";

  h.plugin->SetBusConnections(2, 0, 2);
  for (int tick = 0; tick < 5; ++tick)
    renderAndTick(false);
  const std::vector<PageMessage> info = MessagesWithTag(view.scripts, PLUGIN_INFO_MSG_TAG);
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(info[1].text)["sidechain"], 0);
  EXPECT_EQ(nlohmann::json::parse(info[0].text)["sidechain"], 1);
}

// While the editor cannot be seen the tick keeps what the host and the page must not lose (the
// automatic times written back, the plug-in information) and sends nothing that only feeds
// the drawing; shown again, the next tick shows the written-back times and sends the meters,
// the runtime message and the spectrum, although the curves have not moved and the last one
// went out 40 ms before.
TEST_F(IdleTickTest, WhileTheEditorIsHiddenOnlyTheWriteBackAndTheInformationGoOn)
{
  PublishSpectra(0.1, 0.1, 3.0);
  Tick();
  ASSERT_EQ(Spectra().size(), 1u);
  const std::string sent = Spectra()[0].text;

  plugin.SetEditorHidden(true);
  view.scripts.clear();
  plugin.mInfoDirty = true;
  plugin.mAutoTimeChanged = true;
  plugin.mAttackMs = 20.0;
  for (int i = 0; i < 3; ++i)
  {
    now += 0.01;
    Tick();
  }
  EXPECT_EQ(plugin.GetParam(kAttack)->Value(), 20.0);
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_EQ(MessagesWithTag(view.scripts, PLUGIN_INFO_MSG_TAG).size(), 1u);
  // A host's parameter change still reaches the page.
  plugin.SendParameterValueFromDelegate(0, 0.25, true);
  EXPECT_EQ(view.scripts.back(), "SPVFD(0, 0.250000)");

  view.scripts.clear();
  plugin.SetEditorHidden(false);
  now += 0.01;
  Tick();
  ASSERT_EQ(view.scripts.size(), 8u);
  EXPECT_EQ(view.scripts[0], "SPVFD(6, 0.100000)");
  EXPECT_EQ(view.scripts[1].rfind("SPVFD(7, ", 0), 0u);
  EXPECT_EQ(view.scripts[2], "SCVFD(101, -120.000000)");
  EXPECT_EQ(MessagesWithTag(view.scripts, RUNTIME_MSG_TAG).size(), 1u);
  ASSERT_EQ(Spectra().size(), 1u);
  EXPECT_EQ(Spectra()[0].text, sent);
  // From then on the usual interval and change test.
  now += 0.05;
  Tick();
  EXPECT_EQ(Spectra().size(), 1u);
}

} // namespace
