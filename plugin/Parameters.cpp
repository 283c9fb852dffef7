/*
 * Declares the plug-in's parameters with their names, defaults, ranges, steps and units, and fills
 * the factory preset slots from a fixed table. Each preset row names nine parameters by index.
 * Attack, Release, Auto Time, Output Gain and Bypass are not named in any row.
 */
#include "plugin/Parameters.h"

#include "framework/PluginBase.h"
#include "plugin/define.h"

namespace
{
// Flag value every parameter is defined with; its meaning belongs to the format layer.
constexpr int kParamFlags = 0x10;
constexpr const char* kNoGroup = "";

// One row of the preset table. Its integer fields are widened to double when the row is handed to
// MakePresetFromNamedParams.
struct FactoryPreset
{
  const char* name;
  int amount;
  double rangeDb;
  int sharpness;
  // Percent, like the Mix parameter: 90 means 90 percent. The scaling to 0.9 happens in
  // HandleParameterChange.
  int mix;
  double hpHz;
  double lpHz;
  // Enum index of Lookahead: 0 is Off and 1 is On.
  int lookahead;
  // Enum index into Linked Stereo, Mid Only and Side Only.
  int msMode;
  // Every row of the table sets 0 here, which is Off.
  int listenMode;
};

// LP Detector values below 2000 Hz are stored as written and land on 2000 when restored.
constexpr FactoryPreset kFactoryPresets[kNumPresets] = {
    {"Init", 100, 24, 30, 100, 20, 20000, 0, 0, 0},
    {"Classic Kick-Bass", 75, 18, 55, 100, 35, 220, 1, 0, 0},
    {"Sub Bass Tightening", 60, 12, 70, 100, 20, 80, 1, 0, 0},
    {"Vocal Duck on BGM", 65, 14, 35, 100, 180, 5500, 1, 1, 0},
    {"Podcast VO Clarity", 70, 12, 25, 100, 250, 4000, 1, 1, 0},
    {"Dialog over Music", 80, 18, 20, 100, 200, 6000, 1, 1, 0},
    {"EDM Wide Sidechain", 55, 14, 50, 100, 60, 8000, 1, 2, 0},
    {"Drum Bus from Kick", 50, 10, 65, 90, 50, 300, 1, 0, 0},
    {"Acoustic vs Vocal", 45, 8, 30, 85, 200, 3500, 1, 0, 0},
    {"Instrument Bus Glue", 30, 6, 20, 100, 120, 5000, 0, 1, 0},
    {"Bus De-Mask", 50, 8, 80, 100, 300, 8000, 1, 0, 0},
};
} // namespace

void DefineParameters(PluginBase& plugin)
{
  plugin.GetParam(kAmount)->DefineInt("Amount", 100, 0, 100, "%", kParamFlags, kNoGroup);
  // Range runs from 0 to 24 dB in 0.1 dB steps, and its default sits at the top of that range.
  plugin.GetParam(kRange)->DefineDouble("Range", 24., 0., 24., 0.1, "dB", kParamFlags, kNoGroup, IParam::Shape::Linear);
  plugin.GetParam(kSharpness)->DefineInt("Sharpness", 30, 0, 100, "%", kParamFlags, kNoGroup);
  plugin.GetParam(kMix)->DefineInt("Mix", 100, 0, 100, "%", kParamFlags, kNoGroup);
  // Both detector filters default to the outer ends of their ranges, 20 Hz and 20000 Hz.
  plugin.GetParam(kHpDetector)->DefineFrequency("HP Detector", 20., 20., 1000., 1., kParamFlags, kNoGroup);
  plugin.GetParam(kLpDetector)->DefineFrequency("LP Detector", 20000., 2000., 20000., 1., kParamFlags, kNoGroup);
  // Attack is an integer from 0 to 200 ms, while Release is a double from 5 to 2000 ms. An
  // automatic time written back to Attack is therefore stepped to whole milliseconds.
  plugin.GetParam(kAttack)->DefineInt("Attack", 8, 0, 200, "ms", kParamFlags, kNoGroup);
  plugin.GetParam(kRelease)->DefineDouble("Release", 90., 5., 2000., 1., "ms", kParamFlags, kNoGroup,
                                          IParam::Shape::Linear);
  // Auto Time defaults to on, so by HandleParameterChange the Attack and Release values do not
  // become the times in use until it is turned off.
  plugin.GetParam(kAutoTime)->DefineBool("Auto Time", true, "", kParamFlags, kNoGroup, "off", "on");

  IParam* lookahead = plugin.GetParam(kLookahead);
  // A two-state enum with indices 0 and 1, each given its display text below.
  lookahead->DefineEnum("Lookahead", 0, 2, "", kParamFlags, kNoGroup);
  lookahead->AddDisplayText(0, "Off");
  lookahead->AddDisplayText(1, "On");

  IParam* msMode = plugin.GetParam(kMsMode);
  // Three states, indices 0 to 2, matching the msMode values in the preset table.
  msMode->DefineEnum("MSMode", 0, 3, "", kParamFlags, kNoGroup);
  msMode->AddDisplayText(0, "Linked Stereo");
  msMode->AddDisplayText(1, "Mid Only");
  msMode->AddDisplayText(2, "Side Only");

  IParam* listenMode = plugin.GetParam(kListenMode);
  // Three states, so the Sidechain and Delta listen modes can only be reached by hand.
  listenMode->DefineEnum("Listen Mode", 0, 3, "", kParamFlags, kNoGroup);
  listenMode->AddDisplayText(0, "Off");
  listenMode->AddDisplayText(1, "Sidechain");
  listenMode->AddDisplayText(2, "Delta");

  // Output Gain is in dB, from -12 to 12 in 0.1 dB steps. HandleParameterChange turns it into a
  // linear factor.
  plugin.GetParam(kOutputGain)
      ->DefineDouble("Output Gain", 0., -12., 12., 0.1, "dB", kParamFlags, kNoGroup, IParam::Shape::Linear);
  plugin.GetParam(kBypass)->DefineBool("Bypass", false, "", kParamFlags, kNoGroup, "off", "on");
}

void MakeFactoryPresets(PluginBase& plugin)
{
  // One preset per table row, in table order, so a row's position is its preset slot.
  for (const FactoryPreset& preset : kFactoryPresets)
  {
    plugin.MakePresetFromNamedParams(preset.name, {
                                                      {kAmount, static_cast<double>(preset.amount)},
                                                      {kRange, preset.rangeDb},
                                                      {kSharpness, static_cast<double>(preset.sharpness)},
                                                      {kMix, static_cast<double>(preset.mix)},
                                                      {kHpDetector, preset.hpHz},
                                                      {kLpDetector, preset.lpHz},
                                                      {kLookahead, static_cast<double>(preset.lookahead)},
                                                      {kMsMode, static_cast<double>(preset.msMode)},
                                                      {kListenMode, static_cast<double>(preset.listenMode)},
                                                  });
  }
}
