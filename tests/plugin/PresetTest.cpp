/*
 * Checks the factory presets through RecordingPlugin, whose changes list holds an (index, source)
 * pair for each handled change and whose editorChanges list holds the values sent to the editor.
 * Slots store the preset values raw, as kNumParams native doubles. Restoring a slot by name or
 * index clamps each value into its parameter's range and runs the change handling once per
 * parameter as a restore.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "RecordingPlugin.h"

namespace
{
std::vector<double> SlotValues(const PresetSlot& slot)
{
  std::vector<double> values(kNumParams);
  // Exactly eight bytes per parameter and nothing else, so the bytes can be copied straight into
  // doubles.
  EXPECT_EQ(slot.chunk.Size(), 8 * kNumParams);
  std::memcpy(values.data(), slot.chunk.GetData(), sizeof(double) * kNumParams);
  return values;
}
} // namespace

TEST(FactoryPresets, NamesInSlotOrder)
{
  RecordingPlugin plugin;
  const char* names[] = {"Init",
                         "Classic Kick-Bass",
                         "Sub Bass Tightening",
                         "Vocal Duck on BGM",
                         "Podcast VO Clarity",
                         "Dialog over Music",
                         "EDM Wide Sidechain",
                         "Drum Bus from Kick",
                         "Acoustic vs Vocal",
                         "Instrument Bus Glue",
                         "Bus De-Mask"};
  for (int i = 0; i < kNumPresets; ++i)
  {
    ASSERT_TRUE(plugin.GetPreset(i)->filled);
    EXPECT_EQ(plugin.GetPreset(i)->name, names[i]);
  }
}

TEST(FactoryPresets, SlotsStoreTheValuesUnclamped)
{
  RecordingPlugin plugin;
  const std::vector<double> kickBass = SlotValues(*plugin.GetPreset(1));
  EXPECT_EQ(kickBass, (std::vector<double>{75, 18, 55, 100, 35, 220, 8, 90, 1, 1, 0, 0, 0, 0}));
  // 80 is below the LP Detector minimum of 2000 but is stored as it is.
  EXPECT_EQ(SlotValues(*plugin.GetPreset(2))[kLpDetector], 80);
  EXPECT_EQ(SlotValues(*plugin.GetPreset(7))[kLpDetector], 300);
  uint32_t lowHalf = 1;
  std::memcpy(&lowHalf, plugin.GetPreset(0)->chunk.GetData(), 4);
  EXPECT_EQ(lowHalf, 0u) << "an integral first value reads as an empty length prefix";
}

TEST(FactoryPresets, RestoreClampsAndRunsTheHooksAsARestore)
{
  RecordingPlugin plugin;
  plugin.GetParam(kBypass)->Set(1);
  plugin.GetParam(kOutputGain)->Set(5);
  plugin.GetParam(kAutoTime)->Set(0);
  ASSERT_TRUE(plugin.RestorePreset("Classic Kick-Bass"));
  EXPECT_EQ(plugin.GetCurrentPresetIdx(), 1);
  // The stored 220 for LP Detector is raised to its minimum of 2000.
  EXPECT_EQ(plugin.Values(), (std::vector<double>{75, 18, 55, 100, 35, 2000, 8, 90, 1, 1, 0, 0, 0, 0}));
  ASSERT_EQ(plugin.changes.size(), 14u);
  for (int i = 0; i < kNumParams; ++i)
    EXPECT_EQ(plugin.changes[i], std::make_pair(i, static_cast<int>(kSourceRestore)));
  EXPECT_EQ(plugin.editorChanges.size(), 14u);
  EXPECT_EQ(plugin.mLpTargetHz, 2000);
  // The preset's 0 replaces the Bypass value of 1 set before the restore.
  EXPECT_FALSE(plugin.mBypassFlag.load());

  ASSERT_TRUE(plugin.RestorePreset("Instrument Bus Glue"));
  EXPECT_EQ(plugin.GetParam(kLookahead)->Value(), 0);
  EXPECT_EQ(plugin.GetParam(kMsMode)->Value(), 1);
  EXPECT_FALSE(plugin.RestorePreset("No Such Preset"));
  // Index 11 equals the number of named slots, so it is past the end.
  EXPECT_FALSE(plugin.RestorePreset(11));
}
