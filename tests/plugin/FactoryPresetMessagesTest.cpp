/*
 * Checks how the plug-in answers the page's factory-preset messages: listing the presets and
 * loading one by name. Each test sends a tagged message, then compares the script strings the
 * recording view captured with the parameter values and the current preset index. A load must push
 * one value call per parameter, in index order, and then a single reply; a request with no usable
 * name must leave the page and the parameters alone.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PageCalls.h"
#include "RecordingWebView.h"
#include "framework/Base64.h"
#include "plugin/BrenixDravelune.h"
#include "ui/FactoryPresets.h"
#include "ui/MessageTags.h"

namespace
{
class FactoryPresetMessages : public ::testing::Test
{
protected:
  // The view must be attached before any message is sent, since every reply is written to it;
  // TearDown detaches it before the fixture's members are destroyed.
  void SetUp() override { plugin.AttachWebView(&view); }
  void TearDown() override { plugin.AttachWebView(nullptr); }

  void Send(int tag, const std::string& payload)
  {
    // Every message, even one the plug-in ignores, must still be reported as handled; the size
    // passed excludes the string's terminating zero.
    EXPECT_TRUE(plugin.HandleTaggedMessage(tag, 0, static_cast<int>(payload.size()), payload.data()));
  }
  // The page calls that set parameter values, as the page would see them for the current values.
  std::vector<std::string> CurrentValueCalls() const
  {
    std::vector<std::string> calls;
    for (int i = 0; i < plugin.NParams(); ++i)
    {
      const IParam* param = plugin.GetParam(i);
      char text[64];
      // Six decimals from %f, so parameter 3 at 0.25 reads SPVFD(3, 0.250000); the plug-in's own
      // calls must match this text exactly.
      std::snprintf(text, sizeof text, "SPVFD(%i, %f)", i, param->ToNormalized(param->Value()));
      calls.push_back(text);
    }
    return calls;
  }
  std::vector<double> Values() const
  {
    std::vector<double> values;
    for (int i = 0; i < plugin.NParams(); ++i)
      values.push_back(plugin.GetParam(i)->Value());
    return values;
  }

  BrenixDravelune plugin{InstanceInfo{}};
  RecordingWebView view;
};
} // namespace

TEST_F(FactoryPresetMessages, ListNamesEverySlotInOrder)
{
  // The payload's content is not read for a list request.
  Send(PRESET_LIST_FACTORY_MSG_TAG, "ignored");
  ASSERT_EQ(view.scripts.size(), 1u);
  const std::string& script = view.scripts[0];
  EXPECT_EQ(script.rfind("SAMFD(304, ", 0), 0u);
  EXPECT_EQ(PageCallData(script), R"({"presets":[{"index":0,"name":"Init"},{"index":1,"name":"Classic Kick-Bass"},)"
                                  R"({"index":2,"name":"Sub Bass Tightening"},{"index":3,"name":"Vocal Duck on BGM"},)"
                                  R"({"index":4,"name":"Podcast VO Clarity"},{"index":5,"name":"Dialog over Music"},)"
                                  R"({"index":6,"name":"EDM Wide Sidechain"},{"index":7,"name":"Drum Bus from Kick"},)"
                                  R"({"index":8,"name":"Acoustic vs Vocal"},{"index":9,"name":"Instrument Bus Glue"},)"
                                  R"({"index":10,"name":"Bus De-Mask"}]})");
}

TEST_F(FactoryPresetMessages, LoadByNameSetsTheValuesAndAnswers)
{
  // Twice: a repeated load sends the same values and reply again and changes nothing more.
  for (int round = 0; round < 2; ++round)
  {
    SCOPED_TRACE(round);
    view.scripts.clear();
    Send(PRESET_LOAD_FACTORY_MSG_TAG, R"({"name":"Classic Kick-Bass"})");
    EXPECT_EQ(Values(), (std::vector<double>{75, 18, 55, 100, 35, 2000, 8, 90, 1, 1, 0, 0, 0, 0}))
        << "the LP detector is held at its lowest value, 2000";
    EXPECT_EQ(plugin.GetCurrentPresetIdx(), 1);
    // Built after the load, so the expected calls hold whatever values the preset set.
    std::vector<std::string> expected = CurrentValueCalls();
    // 38 bytes of JSON: 52 base64 characters and the terminating zero.
    expected.push_back("SAMFD(305, 53, \"eyJuYW1lIjoiQ2xhc3NpYyBLaWNrLUJhc3MiLCJvayI6dHJ1ZX0=\")");
    EXPECT_EQ(view.scripts, expected);
    EXPECT_EQ(PageCallData(view.scripts.back()), R"({"name":"Classic Kick-Bass","ok":true})");
  }
}

TEST_F(FactoryPresetMessages, UnknownNameChangesNothingButStillAnswers)
{
  Send(PRESET_LOAD_FACTORY_MSG_TAG, R"({"name":"Sub Bass Tightening"})");
  const std::vector<double> before = Values();
  view.scripts.clear();
  // Only the lowercase spelling differs, yet nothing loads and the index stays 2, while the page
  // still gets every value and an ok reply echoing the name as sent.
  Send(PRESET_LOAD_FACTORY_MSG_TAG, R"({"name":"classic kick-bass"})");
  EXPECT_EQ(Values(), before);
  EXPECT_EQ(plugin.GetCurrentPresetIdx(), 2);
  ASSERT_EQ(view.scripts.size(), static_cast<size_t>(kNumParams) + 1);
  EXPECT_EQ(std::vector<std::string>(view.scripts.begin(), view.scripts.end() - 1), CurrentValueCalls());
  EXPECT_EQ(PageCallData(view.scripts.back()), R"({"name":"classic kick-bass","ok":true})");
}

TEST_F(FactoryPresetMessages, RequestsWithoutAUsableNameDoNothing)
{
  plugin.GetParam(kAmount)->Set(12);
  // None of these may send a script or touch a parameter, and the preset index stays -1 because no
  // preset was ever loaded in this fixture.
  for (const std::string& payload : {std::string(), std::string("not json"), std::string(R"(["Init"])"),
                                     std::string("{}"), std::string(R"({"name":""})"), std::string(R"({"name":1})")})
  {
    SCOPED_TRACE(payload);
    Send(PRESET_LOAD_FACTORY_MSG_TAG, payload);
  }
  EXPECT_TRUE(view.scripts.empty());
  EXPECT_EQ(plugin.GetParam(kAmount)->Value(), 12);
  EXPECT_EQ(plugin.GetCurrentPresetIdx(), -1);
}
