/*
 * Checks the parameter list that a VST3 host reads from a fresh instance against a table of
 * expected titles, units, step counts and defaults. It then probes the controller's
 * normalized/plain conversions, how NaN is handled, round trips through display text, the host
 * bypass parameter and the factory program list. Each test builds its own instance through
 * NewInstance, so no value set in one test reaches another. A row's index in the table is also the
 * parameter ID it expects.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "BundleTestSupport.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// One row of expected metadata. defaultNormalized is the 0..1 value the host sees, not the value
// in the parameter's unit.
struct ExpectedParam
{
  const char* title;
  const char* units;
  int32 stepCount;
  double defaultNormalized;
  bool isList;
};

// The plug-in's parameters in index order as the host sees them.
const ExpectedParam kExpected[] = {
    {"Amount", "%", 100, 1.0, false},
    {"Range", "dB", 0, 1.0, false},
    {"Sharpness", "%", 100, 0.3, false},
    {"Mix", "%", 100, 1.0, false},
    {"HP Detector", "Hz", 0, 0.0, false},
    {"LP Detector", "Hz", 0, 1.0, false},
    {"Attack", "ms", 200, 8.0 / 200.0, false},
    {"Release", "ms", 0, 85.0 / 1995.0, false},
    {"Auto Time", "", 1, 1.0, false},
    {"Lookahead", "", 1, 0.0, true},
    {"MSMode", "", 2, 0.0, true},
    {"Listen Mode", "", 2, 0.0, true},
    {"Output Gain", "dB", 0, 0.5, false},
    {"Bypass", "", 1, 0.0, false},
};
} // namespace

TEST(Vst3Parameters, FourteenPluginParametersThenHostBypassAndProgram)
{
  auto instance = NewInstance();
  const auto params = instance->Parameters();
  // 16 is the 14 table rows plus two host-facing entries: host bypass at index 14 and program
  // change at index 15.
  ASSERT_EQ(params.size(), 16u);
  for (size_t i = 0; i < std::size(kExpected); ++i)
  {
    SCOPED_TRACE(kExpected[i].title);
    // IDs equal their table index, so a raw number such as 8 and the TestParams constants name the
    // same parameters.
    EXPECT_EQ(params[i].id, i);
    EXPECT_EQ(params[i].title, kExpected[i].title);
    EXPECT_EQ(params[i].units, kExpected[i].units);
    EXPECT_EQ(params[i].stepCount, kExpected[i].stepCount);
    EXPECT_NEAR(params[i].defaultNormalized, kExpected[i].defaultNormalized, 1e-12);
    EXPECT_TRUE(params[i].flags & ParameterInfo::kCanAutomate);
    EXPECT_EQ((params[i].flags & ParameterInfo::kIsList) != 0, kExpected[i].isList);
    // None of the table rows carries the bypass or program-change flag, not even the plug-in's own
    // "Bypass" row. Those flags belong only to the two extra entries.
    EXPECT_FALSE(params[i].flags & (ParameterInfo::kIsBypass | ParameterInfo::kIsProgramChange));
    // The controller starts at the defaults.
    EXPECT_NEAR(instance->Controller()->getParamNormalized(params[i].id), kExpected[i].defaultNormalized, 1e-12);
  }
  // Host bypass is a two-state toggle: one step means the values 0 and 1.
  EXPECT_TRUE(params[14].flags & ParameterInfo::kIsBypass);
  EXPECT_EQ(params[14].stepCount, 1);
  EXPECT_TRUE(params[15].flags & ParameterInfo::kIsProgramChange);
  // Ten steps give eleven positions, one for each of the eleven programs checked in the factory
  // preset test.
  EXPECT_EQ(params[15].stepCount, 10);
}

TEST(Vst3Parameters, FrequencyParametersMapExponentially)
{
  auto instance = NewInstance();
  IEditController* controller = instance->Controller();
  // Under an exponential mapping, 0.5 lands on the geometric mean of the ends. HP Detector runs
  // 20..1000 Hz, so it gives sqrt(20000) ≈ 141.4 Hz. LP Detector runs 2000..20000 Hz, so it gives
  // ≈ 6324.6 Hz.
  EXPECT_NEAR(controller->normalizedParamToPlain(TestParams::kHpDetector, 0.5), std::sqrt(20.0 * 1000.0), 1e-9);
  EXPECT_NEAR(controller->normalizedParamToPlain(TestParams::kLpDetector, 0.5), std::sqrt(2000.0 * 20000.0), 1e-9);
  // 6324.555... is sqrt(2000 * 20000), so the inverse mapping must return exactly the midpoint.
  EXPECT_NEAR(controller->plainParamToNormalized(TestParams::kLpDetector, 6324.555320336759), 0.5, 1e-12);
  EXPECT_NEAR(controller->plainParamToNormalized(TestParams::kHpDetector, 20.0), 0.0, 1e-12);
}

TEST(Vst3Parameters, PlainValuesAreSteppedAndClampedLikeTheFramework)
{
  auto instance = NewInstance();
  IEditController* controller = instance->Controller();
  // The plain value lands on a whole step. For Amount, 0.505 of 100 steps gives 51. For MSMode,
  // 0.74 of 2 steps is 1.48 and lands on 1.
  EXPECT_EQ(controller->normalizedParamToPlain(TestParams::kAmount, 0.505), 51.0);
  EXPECT_EQ(controller->normalizedParamToPlain(TestParams::kMsMode, 0.74), 1.0);
  // A normalized value above 1 clamps to Output Gain's maximum of 12 dB.
  EXPECT_EQ(controller->normalizedParamToPlain(TestParams::kOutputGain, 1.7), 12.0);
  // 48 is beyond Range's maximum (1.0 displays as 24.0), so it clamps to 1.0.
  EXPECT_EQ(controller->plainParamToNormalized(TestParams::kRange, 48.0), 1.0);
  // -6 dB maps to 0.25, and the default 0.5 sits at 0 dB, which fits a linear -12..+12 dB span.
  EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(TestParams::kOutputGain, -6.0), 0.25);
}

// A host that converts a NaN gets the parameter's current value back, in either direction.
TEST(Vst3Parameters, NanConvertsToTheCurrentValue)
{
  auto instance = NewInstance();
  IEditController* controller = instance->Controller();
  // A non-default current value lets the loop tell "current value" apart from "default" for Range.
  ASSERT_EQ(controller->setParamNormalized(TestParams::kRange, 0.25), kResultOk);
  const double nan = std::nan("");
  for (ParamID id = 0; id < std::size(kExpected); ++id)
  {
    SCOPED_TRACE(kExpected[id].title);
    // A NaN plain value must not leak through. It must come back as a valid normalized value.
    const double normalized = controller->plainParamToNormalized(id, nan);
    EXPECT_GE(normalized, 0.0);
    EXPECT_LE(normalized, 1.0);
    EXPECT_EQ(normalized, controller->getParamNormalized(id));
    // The other direction, normalized NaN to plain, must give the current plain value, which
    // converts back to the same normalized value.
    EXPECT_EQ(normalized, controller->plainParamToNormalized(id, controller->normalizedParamToPlain(id, nan)));
  }
}

TEST(Vst3Parameters, DisplayTextsAndTypedValues)
{
  auto instance = NewInstance();
  struct Case
  {
    ParamID id;
    double normalized;
    const char* text;
  };
  // Each case must produce the exact text and parse back to the same normalized value. ID 8 is
  // Auto Time, whose text is lowercase "off", unlike Lookahead's "On".
  for (const Case& c :
       {Case{TestParams::kAmount, 0.5, "50"}, Case{TestParams::kRange, 1.0, "24.0"},
        Case{TestParams::kOutputGain, 0.25, "-6.0"}, Case{TestParams::kMsMode, 0.5, "Mid Only"},
        Case{TestParams::kLookahead, 1.0, "On"}, Case{8, 0.0, "off"}, Case{TestParams::kHpDetector, 1.0, "1000"}})
  {
    EXPECT_EQ(instance->ParamText(c.id, c.normalized), c.text);
    const auto parsed = instance->ParseParamText(c.id, c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_NEAR(*parsed, c.normalized, 1e-12) << c.text;
  }
  // Hosts let users type values with their unit.
  EXPECT_NEAR(instance->ParseParamText(TestParams::kOutputGain, "-6 dB").value_or(-1), 0.25, 1e-12);
  // A trailing "%" is accepted the same way as " dB" is for Output Gain.
  EXPECT_NEAR(instance->ParseParamText(TestParams::kMix, "50 %").value_or(-1), 0.5, 1e-12);
  // Text that cannot be parsed gives an empty optional, not a fallback number. This holds for
  // numeric parameters and list parameters alike.
  EXPECT_FALSE(instance->ParseParamText(TestParams::kAmount, "loud").has_value());
  EXPECT_FALSE(instance->ParseParamText(TestParams::kMsMode, "Sideways").has_value());
}

TEST(Vst3Parameters, HostBypassIsAToggleOfItsOwn)
{
  auto instance = NewInstance();
  const ParamID bypass = HostBypassId(*instance);
  IEditController* controller = instance->Controller();
  // The host bypass parameter's own text is lowercase "on".
  EXPECT_EQ(instance->ParamText(bypass, 1.0), "on");
  EXPECT_EQ(controller->getParamNormalized(bypass), 0.0);
  // 0.8 is stored as 1.0 because the toggle has only two states.
  EXPECT_EQ(controller->setParamNormalized(bypass, 0.8), kResultOk);
  EXPECT_EQ(controller->getParamNormalized(bypass), 1.0);
  // The plug-in's own Bypass parameter is a separate value.
  EXPECT_EQ(controller->getParamNormalized(TestParams::kBypass), 0.0);
}

TEST(Vst3Parameters, FactoryPresetsAreAProgramListSelectedByTheProgramParameter)
{
  auto instance = NewInstance();
  const auto programs = instance->Programs();
  ASSERT_EQ(programs.size(), 11u);
  EXPECT_EQ(programs[0].name, "Init");
  EXPECT_EQ(programs[1].name, "Classic Kick-Bass");
  EXPECT_EQ(programs[10].name, "Bus De-Mask");

  const ParamID program = ProgramChangeId(*instance);
  // With ten steps, 0.1 is program 1.
  EXPECT_EQ(instance->ParamText(program, 0.1), "Classic Kick-Bass");
  // The last program, index 10, sits at 1.0.
  EXPECT_NEAR(instance->ParseParamText(program, "Bus De-Mask").value_or(-1), 1.0, 1e-12);

  IEditController* controller = instance->Controller();
  // Selecting a program through the parameter loads that preset's stored values into the other
  // parameters.
  ASSERT_EQ(controller->setParamNormalized(program, 0.1), kResultOk);
  EXPECT_DOUBLE_EQ(controller->getParamNormalized(program), 0.1);
  // getParamNormalized(0) is Amount, ID 0. "Classic Kick-Bass" sets it to 75 plain.
  EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(TestParams::kAmount, controller->getParamNormalized(0)), 75.0);
  // LP Detector 220 is stored in the preset and lands on its minimum, 2000 Hz.
  EXPECT_NEAR(controller->getParamNormalized(TestParams::kLpDetector), 0.0, 1e-12);
  // The same preset switches Lookahead on.
  EXPECT_DOUBLE_EQ(controller->getParamNormalized(TestParams::kLookahead), 1.0);
}
