/*
 * Builds the plug-in with a default InstanceInfo and pins what a host sees: counts of parameters
 * and presets, channel layouts, identity codes, version, editor size limits, the initial value of
 * each cached field and the full parameter table. Each test constructs its own instance and reads
 * only public or test-visible members, so none depends on another.
 */
#include <gtest/gtest.h>

#include "plugin/BrenixDravelune.h"
#include "plugin/PluginIdentity.h"

TEST(Construction, ConfigurationAsTheHostSeesIt)
{
  BrenixDravelune plugin{InstanceInfo{}};
  const PluginConfig& config = plugin.Config();
  // 14 parameters, matching the kNumParams rows of the table below.
  EXPECT_EQ(plugin.NParams(), 14);
  EXPECT_EQ(plugin.NPresets(), 11);
  // Eight space-separated layouts, the same count ChannelConfigs gives below.
  EXPECT_EQ(config.channelIOStr, "1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2");
  EXPECT_EQ(config.pluginName, "BrenixDravelune");
  EXPECT_EQ(config.mfrName, "Brenix");
  EXPECT_EQ(config.uniqueID, 0x71445654u);
  EXPECT_EQ(config.mfrID, 0x426E6978u);
  EXPECT_EQ(config.vendorVersion, 0x00010001);
  // VersionText must turn the packed version into the dotted text shown.
  EXPECT_EQ(VersionText(config.vendorVersion), "1.0.1");
  EXPECT_TRUE(config.plugDoesChunks);
  EXPECT_EQ(config.plugWidth, 1024);
  EXPECT_EQ(config.plugHeight, 768);
  // Only the minimum width and maximum height are pinned.
  EXPECT_EQ(config.plugMinWidth, 341);
  EXPECT_EQ(config.plugMaxHeight, 2304);
  EXPECT_FALSE(config.plugHostResize);
  EXPECT_EQ(plugin.ChannelConfigs().size(), 8u);
}

TEST(Construction, CachesStartFromTheDefaults)
{
  BrenixDravelune plugin{InstanceInfo{}};
  EXPECT_EQ(plugin.mAmount, 100);
  EXPECT_EQ(plugin.mRangeDb, 24);
  EXPECT_EQ(plugin.mSharpness, 30);
  // Mix is 100 % as a parameter but cached as the fraction 1.0, and Output Gain 0 dB as the linear
  // factor 1.0.
  EXPECT_EQ(plugin.mMix, 1.0);
  EXPECT_EQ(plugin.mHpTargetHz, 20);
  EXPECT_EQ(plugin.mLpTargetHz, 20000);
  EXPECT_EQ(plugin.mOutputGain, 1.0);
  EXPECT_TRUE(plugin.mAutoTime);
  // Before any key is seen the effective times equal the Attack and Release defaults, 8 and 90 ms.
  EXPECT_EQ(plugin.mEffAttackMs, 8);
  EXPECT_EQ(plugin.mEffReleaseMs, 90);
  // Starts at -1 rather than the Lookahead default of 0.
  EXPECT_EQ(plugin.mResetLookahead, -1);
  EXPECT_FALSE(plugin.mInfoDirty.load());
  EXPECT_FALSE(plugin.mBypassFlag.load());
  EXPECT_EQ(plugin.mPreferences.dbRange, -120);
}

TEST(Construction, ParameterTable)
{
  BrenixDravelune plugin{InstanceInfo{}};
  struct Row
  {
    const char* name;
    double def, min, max, step;
    const char* label;
    bool stepped;
    int precision;
  };
  // Rows are indexed by parameter id, so their order must follow the parameter enumeration.
  const Row rows[kNumParams] = {
      {"Amount", 100, 0, 100, 1, "%", true, 0},
      {"Range", 24, 0, 24, 0.1, "dB", false, 1},
      {"Sharpness", 30, 0, 100, 1, "%", true, 0},
      {"Mix", 100, 0, 100, 1, "%", true, 0},
      {"HP Detector", 20, 20, 1000, 1, "Hz", false, 0},
      {"LP Detector", 20000, 2000, 20000, 1, "Hz", false, 0},
      {"Attack", 8, 0, 200, 1, "ms", true, 0},
      {"Release", 90, 5, 2000, 1, "ms", false, 0},
      {"Auto Time", 1, 0, 1, 1, "", true, 0},
      {"Lookahead", 0, 0, 1, 1, "", true, 0},
      {"MSMode", 0, 0, 2, 1, "", true, 0},
      {"Listen Mode", 0, 0, 2, 1, "", true, 0},
      {"Output Gain", 0, -12, 12, 0.1, "dB", false, 1},
      {"Bypass", 0, 0, 1, 1, "", true, 0},
  };
  for (int i = 0; i < kNumParams; ++i)
  {
    const IParam& p = *plugin.GetParam(i);
    // Names the row in any failure from this iteration.
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(p.Name(), rows[i].name);
    EXPECT_EQ(p.GetDefault(), rows[i].def);
    EXPECT_EQ(p.Value(), rows[i].def);
    EXPECT_EQ(p.GetMin(), rows[i].min);
    EXPECT_EQ(p.GetMax(), rows[i].max);
    // DOUBLE_EQ because a step of 0.1 may not compare exactly.
    EXPECT_DOUBLE_EQ(p.GetStep(), rows[i].step);
    EXPECT_EQ(p.Label(), rows[i].label);
    EXPECT_EQ(p.Stepped(), rows[i].stepped);
    EXPECT_EQ(p.DisplayPrecision(), rows[i].precision);
    // Every parameter carries the same flag value.
    EXPECT_EQ(p.Flags(), 0x10);
    EXPECT_EQ(p.GetShape(),
              (i == kHpDetector || i == kLpDetector) ? IParam::Shape::Exponential : IParam::Shape::Linear);
  }
  // Host display texts of stepped values, pinned with their exact case.
  EXPECT_EQ(plugin.GetParam(kMsMode)->DisplayForHost(1), "Mid Only");
  EXPECT_EQ(plugin.GetParam(kListenMode)->DisplayForHost(2), "Delta");
  EXPECT_EQ(plugin.GetParam(kLookahead)->DisplayForHost(1), "On");
  EXPECT_EQ(plugin.GetParam(kAutoTime)->DisplayForHost(0), "off");
}
