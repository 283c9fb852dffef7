/*
 * Checks the information document that BuildPluginInfoDocument builds from the running state and
 * preferences, and how it reaches the page. SendPluginInfo sends the dumped document
 * base64-encoded in one SAMFD call with tag -2. HandleEditorOpened first sends every parameter's
 * normalised value with SPVFD and then the document. The fixture resets the preferences to their
 * defaults and attaches a RecordingWebView, whose scripts list records each call.
 */
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PageCalls.h"
#include "RecordingWebView.h"
#include "framework/Base64.h"
#include "plugin/BrenixDravelune.h"
#include "plugin/PluginInfo.h"
#include "plugin/define.h"

namespace
{
// A plug-in with known preferences and a recording web view attached.
class PluginInfo : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Overrides whatever the constructor loaded, so the expected values do not depend on a
    // preferences file.
    plugin.mPreferences = PreferencesState{};
    plugin.AttachWebView(&view);
  }

  // The document's text without the two members whose content is not fixed.
  static std::string FixedPart(nlohmann::json info)
  {
    info.erase("buildDate");
    info.erase("copyright");
    return info.dump();
  }

  BrenixDravelune plugin{InstanceInfo{}};
  RecordingWebView view;
};
} // namespace

TEST_F(PluginInfo, BeforeTheHostPreparesThePlugin)
{
  // Before the host prepares the plug-in, the sample rate is 0.0 and two channels are reported.
  const nlohmann::json info = BuildPluginInfoDocument(plugin);
  EXPECT_EQ(FixedPart(info), R"({"dark":0,"dbRange":-120,"height":768,"manufacturer":"Brenix",)"
                             R"("name":"BrenixDravelune","numChans":2,"runtimeContract":"dravelune-mvp-v1",)"
                             R"("sampleRate":0.0,"schemaVersion":2,"sidechain":0,"tilt":0.0,"trackname":"",)"
                             R"("version":"1.0.1","width":1024})");
  // A month abbreviation, a day padded with a space below 10, and a four-digit year.
  EXPECT_TRUE(std::regex_match(info.at("buildDate").get<std::string>(),
                               std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}")))
      << info.at("buildDate");
  const std::string copyright = info.at("copyright").get<std::string>();
  EXPECT_NE(copyright.find("2026"), std::string::npos);
  EXPECT_NE(copyright.find("Brenix"), std::string::npos);
  EXPECT_EQ(copyright.find('\n'), std::string::npos);
}

TEST_F(PluginInfo, FollowsTheRunningStateAndPreferences)
{
  plugin.mNumChans = 1;
  plugin.mSampleRate = 48000.0;
  plugin.mSidechainPresent = true;
  // Fields in order: dark, tilt, dbRange.
  plugin.mPreferences = PreferencesState{2, -3.0, -90};
  plugin.mTrackName = "Bass Bus \xC3\xA9"; // UTF-8 stays unescaped
  EXPECT_EQ(FixedPart(BuildPluginInfoDocument(plugin)),
            "{\"dark\":2,\"dbRange\":-90,\"height\":768,\"manufacturer\":\"Brenix\",\"name\":\"BrenixDravelune\","
            "\"numChans\":1,\"runtimeContract\":\"dravelune-mvp-v1\",\"sampleRate\":48000.0,\"schemaVersion\":2,"
            "\"sidechain\":1,\"tilt\":-3.0,\"trackname\":\"Bass Bus \xC3\xA9\",\"version\":\"1.0.1\",\"width\":1024}");
}

TEST_F(PluginInfo, SentWithTheInformationTag)
{
  plugin.mSampleRate = 44100.0;
  plugin.SendPluginInfo();
  ASSERT_EQ(view.scripts.size(), 1u);
  const std::string text = BuildPluginInfoDocument(plugin).dump();
  const std::string base64 = Base64Encode(text.data(), text.size());
  // The length argument is one more than the base64 text.
  EXPECT_EQ(view.scripts[0], "SAMFD(-2, " + std::to_string(base64.size() + 1) + ", \"" + base64 + "\")");
}

TEST_F(PluginInfo, TrackNameThatIsNotUtf8IsStillSent)
{
  plugin.mTrackName = "Gtr \xFF\xFE";
  ASSERT_NO_THROW(plugin.SendPluginInfo());
  ASSERT_EQ(view.scripts.size(), 1u);
  // Each invalid byte is replaced by the UTF-8 replacement character instead of causing an
  // exception.
  EXPECT_EQ(SamfdPayload(view.scripts[0], -2).at("trackname"), "Gtr \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(PluginInfo, EditorOpenedSendsEveryValueThenTheInformation)
{
  plugin.GetParam(kHpDetector)->Set(100.0);
  plugin.GetParam(kLpDetector)->Set(5000.0);
  plugin.GetParam(kMsMode)->Set(2.0);
  plugin.GetParam(kOutputGain)->Set(-6.0);
  plugin.mInfoDirty = true;

  // Values are normalised. The log-scale HP at 100 Hz gives ln(100/20)/ln(1000/20) ≈ 0.411408, and
  // the LP at 5000 Hz gives ln(2.5)/ln(10) ≈ 0.397940. Output Gain -6 gives (-6 + 12)/24 = 0.25,
  // and Release 90 gives (90 - 5)/1995 ≈ 0.042607.
  const std::vector<std::string> values = {
      "SPVFD(0, 1.000000)",  "SPVFD(1, 1.000000)",  "SPVFD(2, 0.300000)",  "SPVFD(3, 1.000000)",  "SPVFD(4, 0.411408)",
      "SPVFD(5, 0.397940)",  "SPVFD(6, 0.040000)",  "SPVFD(7, 0.042607)",  "SPVFD(8, 1.000000)",  "SPVFD(9, 0.000000)",
      "SPVFD(10, 1.000000)", "SPVFD(11, 0.000000)", "SPVFD(12, 0.250000)", "SPVFD(13, 0.000000)",
  };
  // The page may report ready more than once per opening; each time it gets the same.
  for (int opening = 0; opening < 2; ++opening)
  {
    view.scripts.clear();
    plugin.HandleEditorOpened();
    // One call per parameter, then one for the information document.
    ASSERT_EQ(view.scripts.size(), values.size() + 1);
    EXPECT_EQ(std::vector<std::string>(view.scripts.begin(), view.scripts.end() - 1), values);
    EXPECT_EQ(SamfdPayload(view.scripts.back(), -2), BuildPluginInfoDocument(plugin));
    // Sending the document clears the dirty flag.
    EXPECT_FALSE(plugin.mInfoDirty);
    EXPECT_TRUE(plugin.mEditorOpen);
  }
}

TEST_F(PluginInfo, EditorClosedOnlyClearsTheOpenFlag)
{
  EXPECT_FALSE(plugin.mEditorOpen);
  plugin.HandleEditorOpened();
  view.scripts.clear();
  plugin.mInfoDirty = true;
  // Sends nothing and leaves the dirty flag set.
  plugin.HandleEditorClosed();
  EXPECT_FALSE(plugin.mEditorOpen);
  EXPECT_TRUE(plugin.mInfoDirty);
  EXPECT_TRUE(view.scripts.empty());
}
