#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

class BrenixDravelune;
class WebViewEditorDelegate;

// The user's own presets in "presets.json": {"presets": [...], "runtimeContract",
// "schemaVersion"}, newest save first. The plug-in only stores them; the page applies them.
// They cannot be recreated, so the file is never written over unless it was read whole, a
// damaged file is kept as a backup before it is replaced, and every update is one locked
// read-modify-write, also against other processes.

// Limits of what can be stored, so that the whole list always fits in one page call.
inline constexpr int kMaxPresetNameCharacters = 128;
inline constexpr std::size_t kMaxUserPresets = 1000;
// Backups of damaged files kept beside presets.json ("presets.json.bak-<UTC time>").
inline constexpr int kKeptPresetBackups = 5;

// The list as the page receives it: only entries that are presets (objects with a non-empty
// text "name", a text "savedAt" and an object "values" where present), a stored integer
// schema version, and an "error" member ({"code", "message"}) when the file cannot be listed.
nlohmann::json LoadPresetsDocument();

// Reads the list from the file again and sends it with PRESET_LIST_MSG_TAG; the newest
// presets that fit in one page call when the whole list does not (with an "error").
void SendUserPresets(WebViewEditorDelegate& delegate);

// Page requests {"name", "savedAt", "values"} and {"name"}. A request that is not an object or
// has no name does nothing; a "name" or "savedAt" that is not a text throws
// nlohmann::json::type_error before anything is written. Otherwise both end by sending the
// list, with "error" when the request was refused and "notice" when a damaged file was kept
// as a backup before it was replaced.
void SaveUserPreset(BrenixDravelune& plugin, const nlohmann::json& request);
void DeleteUserPreset(BrenixDravelune& plugin, const nlohmann::json& request);
