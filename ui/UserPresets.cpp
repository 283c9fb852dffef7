#include "ui/UserPresets.h"

#include <filesystem>
#include <string>

#include "plugin/BrenixDravelune.h"
#include "plugin/define.h"
#include "ui/MessageTags.h"
#include "ui/SettingsFiles.h"

namespace
{
constexpr const char* kUnknownSaveTime = "1970-01-01T00:00:00.000Z";

nlohmann::json DefaultPresetsDocument()
{
  return {{"presets", nlohmann::json::array()}, {"runtimeContract", kRuntimeContract}, {"schemaVersion", 1}};
}

// A text member, "" when absent; any other type throws a JSON type error.
std::string TextMember(const nlohmann::json& object, const char* key)
{
  const auto it = object.find(key);
  return it == object.end() ? std::string() : it->get<std::string>();
}

std::string RequestedName(const nlohmann::json& request)
{
  return request.is_object() ? TextMember(request, "name") : std::string();
}

// Every entry but the objects named `name`; entries of other shapes never match and stay.
nlohmann::json WithoutName(const nlohmann::json& presets, const std::string& name)
{
  nlohmann::json kept = nlohmann::json::array();
  for (const nlohmann::json& entry : presets)
    if (!entry.is_object() || TextMember(entry, "name") != name)
      kept.push_back(entry);
  return kept;
}
} // namespace

nlohmann::json LoadPresetsDocument()
{
  nlohmann::json document = DefaultPresetsDocument();
  nlohmann::json stored;
  if (!ReadSettingsFile(GetPresetsPath(), stored))
    return document;
  if (!stored.is_object() || !stored.contains("presets") || !stored["presets"].is_array())
    return document;
  document["presets"] = stored["presets"];
  if (stored.contains("schemaVersion") && stored["schemaVersion"].is_number_integer())
    document["schemaVersion"] = stored["schemaVersion"];
  return document;
}

namespace
{
// A presets file that exists but cannot be read (a hand edit gone wrong, say) lists as empty,
// so the next save would replace it with the new list alone. Its bytes are kept beside it
// as "presets.json.bak" first, so the user's presets can still be recovered.
void KeepUnreadablePresetsFile(const std::string& path)
{
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error))
    return;
  nlohmann::json stored;
  if (ReadSettingsFile(path, stored) && stored.is_object() && stored.contains("presets") &&
      stored["presets"].is_array())
    return;
  std::filesystem::copy_file(path, path + ".bak", std::filesystem::copy_options::overwrite_existing, error);
}
} // namespace

void SavePresetsDocument(std::mutex& fileMutex, const nlohmann::json& document)
{
  KeepUnreadablePresetsFile(GetPresetsPath());
  nlohmann::json written = DefaultPresetsDocument();
  if (document.is_object() && document.contains("presets") && document["presets"].is_array())
    written["presets"] = document["presets"];
  WriteSettingsFile(fileMutex, GetPresetsPath(), written);
}

void SendUserPresets(WebViewEditorDelegate& delegate)
{
  const std::string text = LoadPresetsDocument().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  delegate.SendArbitraryMsgToPage(PRESET_LIST_MSG_TAG, static_cast<int>(text.size()), text.data());
}

void SaveUserPreset(BrenixDravelune& plugin, const nlohmann::json& request)
{
  const std::string name = RequestedName(request);
  if (name.empty())
    return;
  nlohmann::json document = LoadPresetsDocument();

  std::string savedAt = TextMember(request, "savedAt");
  if (savedAt.empty())
    savedAt = kUnknownSaveTime;
  const auto values = request.find("values");
  nlohmann::json entry = {
      {"name", name},
      {"savedAt", savedAt},
      {"values", values != request.end() && values->is_object() ? *values : nlohmann::json::object()}};

  // A name is saved once: earlier entries of it go, the new one leads the list.
  nlohmann::json presets = WithoutName(document["presets"], name);
  presets.insert(presets.begin(), std::move(entry));
  document["presets"] = std::move(presets);
  SavePresetsDocument(plugin.mFileMutex, document);
  SendUserPresets(plugin);
}

void DeleteUserPreset(BrenixDravelune& plugin, const nlohmann::json& request)
{
  const std::string name = RequestedName(request);
  if (name.empty())
    return;
  nlohmann::json document = LoadPresetsDocument();
  document["presets"] = WithoutName(document["presets"], name);
  SavePresetsDocument(plugin.mFileMutex, document);
  SendUserPresets(plugin);
}
