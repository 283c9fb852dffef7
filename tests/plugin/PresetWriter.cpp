// A second host process for SettingsFaults.TwoProcessesSavingAtOnceLoseNothing:
//
//   dravelune_preset_writer <config home> <name prefix> <count>
//
// saves <count> presets named <prefix>0, <prefix>1, ... through a plug-in whose settings
// folder is <config home>/BrenixDravelune, and the preferences after each, then exits 0, or 3
// when a preferences save failed. The test starts it as a program of its own instead of
// forking itself, so the writer begins with fresh sanitizer runtimes and none of the test's
// threads or locks.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugin/BrenixDravelune.h"
#include "ui/PreferencesState.h"
#include "ui/UserPresets.h"

int main(int argc, char** argv)
{
  if (argc != 4)
  {
    std::fprintf(stderr, "usage: %s <config home> <name prefix> <count>\n", argv[0]);
    return 2;
  }
  // Every test program points XDG_CONFIG_HOME at a folder of its own before main: the test's
  // folder is named here instead.
  setenv("XDG_CONFIG_HOME", argv[1], 1);
  const std::string prefix = argv[2];
  const int count = std::atoi(argv[3]);

  // No page is attached: a refused save shows in the test as a missing name.
  BrenixDravelune plugin{InstanceInfo{}};
  bool preferencesSaved = true;
  for (int i = 0; i < count; ++i)
  {
    SaveUserPreset(plugin, {{"name", prefix + std::to_string(i)}, {"values", {{"0", i / 300.0}}}});
    preferencesSaved = SavePreferences(plugin.mFileMutex, PreferencesState{i % 3, 0.0, -120}) && preferencesSaved;
  }
  return preferencesSaved ? 0 : 3;
}
