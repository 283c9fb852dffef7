#include <algorithm>
#include <cmath>

#include "plugin/JsonFields.h"
#include "plugin/define.h"
#include "ui/PreferencesState.h"
#include "ui/SettingsFiles.h"

namespace
{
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
  nlohmann::json document;
  if (!ReadSettingsFile(GetPreferencesPath(), document))
    return PreferencesState{};
  return ReadPreferences(document, PreferencesState{});
}

void SavePreferences(std::mutex& fileMutex, const PreferencesState& preferences)
{
  const nlohmann::json document = {{"dark", ClampDark(preferences.dark)},
                                   {"dbRange", ClampDbRange(preferences.dbRange)},
                                   {"runtimeContract", kRuntimeContract},
                                   {"schemaVersion", 1},
                                   {"tilt", FiniteTilt(preferences.tilt)}};
  WriteSettingsFile(fileMutex, GetPreferencesPath(), document);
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
  preferences = ReadPreferences(payload, preferences);
  return true;
}
