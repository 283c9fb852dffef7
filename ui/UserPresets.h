#pragma once

#include <mutex>

#include <nlohmann/json.hpp>

class BrenixDravelune;
class WebViewEditorDelegate;

// The user's own presets in "presets.json": {"presets": [...], "runtimeContract",
// "schemaVersion"}, newest save first. The plug-in only stores them; the page applies them.

// Reads "presets.json". Without a readable "presets" array the document is the default one
// (schema version 1, an empty list); a stored integer schema version is kept.
nlohmann::json LoadPresetsDocument();

// Writes a fresh document with schema version 1 and the given document's "presets" array
// (or an empty one), holding fileMutex.
void SavePresetsDocument(std::mutex& fileMutex, const nlohmann::json& document);

// Reads the list from the file again and sends it with PRESET_LIST_MSG_TAG.
void SendUserPresets(WebViewEditorDelegate& delegate);

// Page requests {"name", "savedAt", "values"} and {"name"}. A request that is not an object or
// has no name does nothing; a "name" or "savedAt" that is not a text throws
// nlohmann::json::type_error before anything is written. Both end by sending the list.
void SaveUserPreset(BrenixDravelune& plugin, const nlohmann::json& request);
void DeleteUserPreset(BrenixDravelune& plugin, const nlohmann::json& request);
