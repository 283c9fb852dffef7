/*
 * Checks the parameter list the page receives. BuildParamListMessage turns each IParam into one
 * JSON entry, and OnWebContentLoaded sends the whole message to the attached web view.
 * kExpectedEntries fixes the exact dumped text of every entry, with keys in the sorted order the
 * dump writes and numbers always with a fraction. Further tests pin the text that WriteParamJson
 * produces and show it does not follow the process locale. They also cover how the label is chosen
 * between a display text and the unit, the entry of a parameter never defined, and the escaping of
 * quotes and backslashes.
 */
#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommaLocale.h"
#include "PageCalls.h"
#include "RecordingWebView.h"
#include "framework/Base64.h"
#include "framework/IParam.h"
#include "framework/ParamListMessage.h"
#include "plugin/BrenixDravelune.h"
#include "plugin/define.h"

namespace
{
// The entries exactly as the page receives them, in parameter order.
const char* const kExpectedEntries[kNumParams] = {
    R"({"default":100.0,"displayType":0,"id":0,"label":"%","max":100.0,"min":0.0,"name":"Amount","rate":"control","step":1.0,"type":"int"})",
    R"({"default":24.0,"displayType":0,"id":1,"label":"dB","max":24.0,"min":0.0,"name":"Range","rate":"control","step":0.1,"type":"float"})",
    R"({"default":30.0,"displayType":0,"id":2,"label":"%","max":100.0,"min":0.0,"name":"Sharpness","rate":"control","step":1.0,"type":"int"})",
    R"({"default":100.0,"displayType":0,"id":3,"label":"%","max":100.0,"min":0.0,"name":"Mix","rate":"control","step":1.0,"type":"int"})",
    R"({"default":20.0,"displayType":1,"id":4,"label":"Hz","max":1000.0,"min":20.0,"name":"HP Detector","rate":"control","step":1.0,"type":"float"})",
    R"({"default":20000.0,"displayType":1,"id":5,"label":"Hz","max":20000.0,"min":2000.0,"name":"LP Detector","rate":"control","step":1.0,"type":"float"})",
    R"({"default":8.0,"displayType":0,"id":6,"label":"ms","max":200.0,"min":0.0,"name":"Attack","rate":"control","step":1.0,"type":"int"})",
    R"({"default":90.0,"displayType":0,"id":7,"label":"ms","max":2000.0,"min":5.0,"name":"Release","rate":"control","step":1.0,"type":"float"})",
    R"({"default":1.0,"displayType":0,"id":8,"label":"","max":1.0,"min":0.0,"name":"Auto Time","rate":"control","step":1.0,"type":"bool"})",
    R"({"default":0.0,"displayType":0,"id":9,"label":"","max":1.0,"min":0.0,"name":"Lookahead","rate":"control","step":1.0,"type":"enum"})",
    R"({"default":0.0,"displayType":0,"id":10,"label":"","max":2.0,"min":0.0,"name":"MSMode","rate":"control","step":1.0,"type":"enum"})",
    R"({"default":0.0,"displayType":0,"id":11,"label":"","max":2.0,"min":0.0,"name":"Listen Mode","rate":"control","step":1.0,"type":"enum"})",
    R"({"default":0.0,"displayType":0,"id":12,"label":"dB","max":12.0,"min":-12.0,"name":"Output Gain","rate":"control","step":0.1,"type":"float"})",
    R"({"default":0.0,"displayType":0,"id":13,"label":"","max":1.0,"min":0.0,"name":"Bypass","rate":"control","step":1.0,"type":"bool"})",
};

// Pointers in index order, so entry i lines up with kExpectedEntries[i]. They point into the
// plugin and are only valid while it lives.
std::vector<const IParam*> ParamsOf(const BrenixDravelune& plugin)
{
  std::vector<const IParam*> params;
  for (int i = 0; i < plugin.NParams(); ++i)
    params.push_back(plugin.GetParam(i));
  return params;
}

// Switches the process to a comma-decimal locale for one test.
class CommaLocale
{
public:
  // setlocale with nullptr only queries. The name is copied into a string because the returned
  // pointer may be overwritten by the next setlocale call.
  CommaLocale() : mPrevious(std::setlocale(LC_ALL, nullptr)) { mActive = SetCommaDecimalLocale(LC_ALL); }
  // Restores the saved locale even when the test fails or skips.
  ~CommaLocale() { std::setlocale(LC_ALL, mPrevious.c_str()); }
  bool Active() const { return mActive != nullptr; }

private:
  std::string mPrevious;
  // Result of SetCommaDecimalLocale; null means the locale could not be switched.
  const char* mActive = nullptr;
};
} // namespace

TEST(ParamList, EntriesAsThePageReceivesThem)
{
  BrenixDravelune plugin{InstanceInfo{}};
  const nlohmann::json message = BuildParamListMessage(ParamsOf(plugin));
  EXPECT_EQ(message.at("id"), "params");
  const nlohmann::json& entries = message.at("params");
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kNumParams));
  // Compares dumped text, so an int-typed entry still has to show 100.0 and not 100.
  for (int i = 0; i < kNumParams; ++i)
    EXPECT_EQ(entries[i].dump(), kExpectedEntries[i]) << "parameter " << i;
}

TEST(ParamList, ReachesThePageWithTheParameterListTag)
{
  BrenixDravelune plugin{InstanceInfo{}};
  RecordingWebView view;
  plugin.AttachWebView(&view);
  // The parameter list is expected as the first script sent after the page loads.
  plugin.OnWebContentLoaded();
  ASSERT_FALSE(view.scripts.empty());
  // Tag -1 is the parameter-list tag.
  const nlohmann::json message = SamfdPayload(view.scripts.front(), -1);
  std::string expected = R"({"id":"params","params":[)";
  for (int i = 0; i < kNumParams; ++i)
    expected += std::string(i ? "," : "") + kExpectedEntries[i];
  expected += "]}";
  EXPECT_EQ(message.dump(), expected);
}

TEST(ParamList, EntryTextUsesSixDecimalsAndTheCLocale)
{
  BrenixDravelune plugin{InstanceInfo{}};
  // WriteParamJson's own form: six decimals, spaces after some commas, and keys in a fixed order
  // that is not sorted.
  const std::string expectedRange = R"({"id":1, "name":"Range", "type":"float", "min":0.000000, "max":24.000000, )"
                                    R"("default":24.000000, "step":0.100000, "rate":"control","displayType":0,)"
                                    R"("label":"dB"})";
  EXPECT_EQ(WriteParamJson(*plugin.GetParam(kRange), kRange), expectedRange);

  // Switched only after the first check, so the same expected text shows the decimal point stays a
  // dot under a comma locale.
  CommaLocale comma;
  // The first check has already run when the test skips.
  if (!comma.Active())
    GTEST_SKIP() << "no German locale installed";
  EXPECT_EQ(WriteParamJson(*plugin.GetParam(kRange), kRange), expectedRange);
  // Entry 12 (Output Gain) is chosen for its fractional step and negative minimum, both of which
  // would show a comma.
  EXPECT_EQ(BuildParamListMessage(ParamsOf(plugin)).at("params")[12].dump(), kExpectedEntries[12]);
}

TEST(ParamList, ToggleAndChoiceLabelsStayEmptyWhateverTheirValue)
{
  BrenixDravelune plugin{InstanceInfo{}};
  for (int idx : {kAutoTime, kLookahead, kMsMode, kListenMode, kBypass})
  {
    IParam* param = plugin.GetParam(idx);
    // Walks every whole value from minimum to maximum, for example 0, 1 and 2 for MSMode.
    for (double value = param->GetMin(); value <= param->GetMax(); value += 1.0)
    {
      param->Set(value);
      const nlohmann::json entry = nlohmann::json::parse(WriteParamJson(*param, idx));
      EXPECT_EQ(entry.at("label"), "") << param->Name() << " at " << value;
    }
  }
}

TEST(ParamList, LabelFallsBackToTheUnitWhenTheValueHasNoText)
{
  IParam param;
  param.DefineDouble("Threshold", 0.0, -60.0, 6.0, 0.1, "dB");
  param.AddDisplayText(-60.0, "-inf");
  // An empty text counts as no text, so the value 0 still falls back to the unit.
  param.AddDisplayText(0.0, "");
  struct Case
  {
    double value;
    const char* label;
  };
  // The current value is truncated toward zero before its text is looked up.
  for (const Case& c : {Case{-60.0, ""}, Case{-12.0, "dB"}, Case{0.0, "dB"}, Case{0.7, "dB"}})
  {
    // -60 has a text, so the label is empty. -12 has no text, so it gets "dB". 0 has only an empty
    // text, so it also gets "dB". 0.7 truncates to 0 and gets "dB".
    param.Set(c.value);
    EXPECT_EQ(nlohmann::json::parse(WriteParamJson(param, 0)).at("label"), c.label) << c.value;
  }
  param.AddDisplayText(-12.0, "Low");
  // -12.9 truncates toward zero to -12, not -13. The value -12 now has "Low", so the label is
  // empty.
  param.Set(-12.9);
  EXPECT_EQ(nlohmann::json::parse(WriteParamJson(param, 0)).at("label"), "");
}

TEST(ParamList, ParameterOfNoKindHasNoType)
{
  // A default-constructed parameter has no kind. Its entry still carries the id it is given and a
  // maximum of 1.0.
  IParam param;
  const nlohmann::json entry = nlohmann::json::parse(WriteParamJson(param, 3));
  EXPECT_FALSE(entry.contains("type"));
  EXPECT_EQ(entry.at("id"), 3);
  EXPECT_EQ(entry.at("max"), 1.0);
}

TEST(ParamList, NamesWithQuotesOrBackslashesStillParse)
{
  IParam quoted;
  // The expected values are the raw characters, so escaping must round-trip through the message.
  quoted.DefineDouble("Drive \"Hot\" \\ 2", 0.0, 0.0, 1.0, 0.01, "x\"y");
  const std::vector<const IParam*> params{&quoted};
  const nlohmann::json entries = BuildParamListMessage(params).at("params");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at("name"), "Drive \"Hot\" \\ 2");
  EXPECT_EQ(entries[0].at("label"), "x\"y");
}
