/*
 * Loads, saves and applies the editor preferences, sending every value through the same clamps
 * whether it comes from the settings file, from the page or from the state being written. Both
 * loading and page messages go through ReadPreferences, which reads each member over a fallback. A
 * file load falls back to the defaults, and a page message falls back to the current state. Saving
 * writes a versioned document under the file's lock.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "plugin/JsonFields.h"
#include "plugin/define.h"
#include "ui/PreferencesState.h"
#include "ui/SettingsFiles.h"

namespace
{
// Values outside the range snap to its nearest end: dark 5 becomes 2, dbRange -200 becomes -144
// and 10 becomes 0, and a NaN or infinite tilt becomes 0.
int ClampDark(int dark) { return std::clamp(dark, 0, 2); }
int ClampDbRange(int dbRange) { return std::clamp(dbRange, -144, 0); }
double FiniteTilt(double tilt) { return std::isfinite(tilt) ? tilt : 0.0; }

// The members the page and the file share, read over the given defaults.
PreferencesState ReadPreferences(const nlohmann::json& object, const PreferencesState& defaults)
{
  PreferencesState read;
  read.dark = ClampDark(ReadJsonInt(object, "dark", defaults.dark));
  read.tilt = FiniteTilt(ReadJsonDouble(object, "tilt", defaults.tilt));
  read.dbRange = ClampDbRange(ReadJsonInt(object, "dbRange", defaults.dbRange));
  return read;
}
} // namespace

PreferencesState LoadPreferences()
{
  // The plug-in is made whatever the file holds: any problem gives the defaults and a line
  // on standard error. Missing is the first run, not a problem.
  try
  {
    const std::string path = GetPreferencesPath();
    RemoveStaleTemporaryFilesIfUnlocked(path);
    const SettingsFileRead read = ReadSettingsFile(path);
    if (read.status == SettingsFileRead::Status::Read)
      return ReadPreferences(read.document, PreferencesState{});
    if (read.status != SettingsFileRead::Status::Missing)
      std::fprintf(stderr, "Dravelune: preferences.json not used (%s); using the default preferences\n",
                   read.problem.c_str());
  }
  catch (...)
  {}
  // Reached for every status but Read and after any exception above, which is swallowed.
  return PreferencesState{};
}

bool SavePreferences(std::mutex& fileMutex, const PreferencesState& preferences)
{
  const nlohmann::json document = {{"dark", ClampDark(preferences.dark)},
                                   {"dbRange", ClampDbRange(preferences.dbRange)},
                                   {"runtimeContract", kRuntimeContract},
                                   {"schemaVersion", 1},
                                   {"tilt", FiniteTilt(preferences.tilt)}};
  std::string problem;
  if (LockAndWriteSettingsFile(fileMutex, GetPreferencesPath(), document, problem))
    return true;
  std::fprintf(stderr, "Dravelune: preferences.json not saved (%s)\n", problem.c_str());
  return false;
}

bool ApplyPreferencesMessage(PreferencesState& preferences, int size, const void* data)
{
  nlohmann::json payload;
  try
  {
    if (!ParseMessagePayload(size, data, payload))
      return false;
  }
  catch (...)
  {
    return false;
  }
  // The current values serve as the fallback, so a message that carries only tilt leaves dark and
  // dbRange as they were.
  preferences = ReadPreferences(payload, preferences);
  return true;
}
