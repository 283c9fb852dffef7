#pragma once

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

// The plug-in's own files live in one per-user folder named after the plug-in.
inline constexpr const char* kSettingsFolderName = "BrenixDravelune";

// Full path of "preferences.json" / "presets.json" in the settings folder, creating the
// folder (one level) when it is missing; "" when it does not exist and cannot be created.
std::string GetPreferencesPath();
std::string GetPresetsPath();

// Reads the whole file as one JSON text (strict: no comments, nothing after the value).
// False when the path is empty, the file cannot be opened or the text is not JSON.
bool ReadSettingsFile(const std::string& path, nlohmann::json& document);

// Writes the document compactly (sorted keys, strict UTF-8, no trailing newline) while
// holding fileMutex. The text goes to a temporary file beside the target that then replaces
// it, so a failed or interrupted write leaves the previous file whole. Failures are silent.
void WriteSettingsFile(std::mutex& fileMutex, const std::string& path, const nlohmann::json& document);
