#include "ui/UserPresets.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "platform/os/FileStore.h"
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

nlohmann::json Problem(const std::string& code, const std::string& message)
{
  return {{"code", code}, {"message", message}};
}

std::string FileInFolder() { return "presets.json in " + SettingsFolderForMessages(); }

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

// Characters as the user counts them: UTF-8 sequences, not bytes.
std::size_t CharacterCount(const std::string& text)
{
  std::size_t count = 0;
  for (unsigned char byte : text)
    count += (byte & 0xC0) != 0x80;
  return count;
}

bool IsPreset(const nlohmann::json& entry)
{
  if (!entry.is_object())
    return false;
  const auto name = entry.find("name");
  const auto savedAt = entry.find("savedAt");
  const auto values = entry.find("values");
  return name != entry.end() && name->is_string() && !name->get_ref<const std::string&>().empty() &&
         (savedAt == entry.end() || savedAt->is_string()) && (values == entry.end() || values->is_object());
}

bool HasName(const nlohmann::json& entry, const std::string& name)
{
  if (!entry.is_object())
    return false;
  const auto member = entry.find("name");
  return member != entry.end() && member->is_string() && member->get_ref<const std::string&>() == name;
}

// Every entry but the objects named `name`; entries of other shapes never match and stay.
nlohmann::json WithoutName(const nlohmann::json& presets, const std::string& name)
{
  nlohmann::json kept = nlohmann::json::array();
  for (const nlohmann::json& entry : presets)
    if (!HasName(entry, name))
      kept.push_back(entry);
  return kept;
}

// What presets.json holds, told apart by what a writer may do with it.
struct PresetsFile
{
  enum class Status
  {
    Usable,     // presets holds the stored list (empty when there is no file yet)
    NoFolder,   // nothing can be stored
    Unreadable, // must not be written over
    Damaged,    // may be replaced once its bytes are kept as a backup
  };
  Status status = Status::Usable;
  nlohmann::json presets = nlohmann::json::array();
  std::optional<nlohmann::json> schemaVersion;
  std::string bytes;
  std::string problem;
};

PresetsFile ReadPresetsFile(const std::string& path)
{
  PresetsFile file;
  SettingsFileRead read = ReadSettingsFile(path);
  file.problem = read.problem;
  switch (read.status)
  {
    case SettingsFileRead::Status::Missing: return file;
    case SettingsFileRead::Status::NoFolder: file.status = PresetsFile::Status::NoFolder; return file;
    case SettingsFileRead::Status::Unreadable: file.status = PresetsFile::Status::Unreadable; return file;
    case SettingsFileRead::Status::Damaged: break;
    case SettingsFileRead::Status::Read:
    {
      nlohmann::json& stored = read.document;
      if (stored.is_object() && stored.contains("presets") && stored["presets"].is_array())
      {
        file.presets = std::move(stored["presets"]);
        if (stored.contains("schemaVersion") && stored["schemaVersion"].is_number_integer())
          file.schemaVersion = stored["schemaVersion"];
        return file;
      }
      file.problem = "no \"presets\" list";
      break;
    }
  }
  file.status = PresetsFile::Status::Damaged;
  file.bytes = std::move(read.bytes);
  return file;
}

nlohmann::json ListProblem(const PresetsFile& file)
{
  switch (file.status)
  {
    case PresetsFile::Status::Usable: return nullptr;
    case PresetsFile::Status::NoFolder:
      return Problem("folderUnavailable", "The settings folder " + SettingsFolderForMessages() +
                                              " cannot be created, so no presets can be stored.");
    case PresetsFile::Status::Unreadable:
      return Problem("unreadable", FileInFolder() + " cannot be read (" + file.problem + "); nothing was changed.");
    case PresetsFile::Status::Damaged:
      return Problem("damaged", FileInFolder() + " is damaged (" + file.problem +
                                    "); it will be kept as a backup when the next preset is saved.");
  }
  return nullptr;
}

// The presets the page is shown, newest first: the entries that are presets, as many as fit
// in maxBytes of compact text. `complete` tells whether all of them fitted.
nlohmann::json ListedPresets(nlohmann::json presets, std::size_t maxBytes, bool& complete)
{
  nlohmann::json listed = nlohmann::json::array();
  for (nlohmann::json& entry : presets)
    if (IsPreset(entry))
      listed.push_back(std::move(entry));
  const auto compactSize = [](const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
  };
  complete = compactSize(listed) <= maxBytes;
  if (complete)
    return listed;
  nlohmann::json fitting = nlohmann::json::array();
  std::size_t size = 2; // the brackets
  for (nlohmann::json& entry : listed)
  {
    size += compactSize(entry) + 1;
    if (size > maxBytes)
      break;
    fitting.push_back(std::move(entry));
  }
  return fitting;
}

nlohmann::json ListedDocument(PresetsFile file, std::size_t maxBytes, bool& complete)
{
  nlohmann::json document = DefaultPresetsDocument();
  if (file.schemaVersion)
    document["schemaVersion"] = *file.schemaVersion;
  document["presets"] = ListedPresets(std::move(file.presets), maxBytes, complete);
  return document;
}

std::size_t ListCapacity(const WebViewEditorDelegate& delegate)
{
  // Room for the rest of the document and a problem's text beside the presets.
  const int capacity = delegate.MaxArbitraryMsgSize(PRESET_LIST_MSG_TAG) - 1024;
  return capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
}

// The reply to every request: the list read back from disk, with the request's own problem
// (or else the list's) and a notice.
void SendList(WebViewEditorDelegate& delegate, const nlohmann::json& error, const nlohmann::json& notice)
{
  const std::string path = GetPresetsPath();
  RemoveStaleTemporaryFilesIfUnlocked(path);
  PresetsFile file = ReadPresetsFile(path);
  nlohmann::json problem = error.is_null() ? ListProblem(file) : error;
  bool complete = true;
  nlohmann::json document = ListedDocument(std::move(file), ListCapacity(delegate), complete);
  if (problem.is_null() && !complete)
    problem = Problem("listTooLarge", "The preset list is too large to show whole; only the newest " +
                                          std::to_string(document["presets"].size()) + " presets are listed.");
  if (!problem.is_null())
    document["error"] = problem;
  if (!notice.is_null())
    document["notice"] = notice;
  // A page call is never cut: should the problem texts (they name the folder) still overflow
  // the call, the oldest listed presets give way.
  const auto compact = [&] {
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string text = compact();
  const std::size_t limit = static_cast<std::size_t>(std::max(delegate.MaxArbitraryMsgSize(PRESET_LIST_MSG_TAG), 0));
  while (text.size() > limit && !document["presets"].empty())
  {
    document["presets"].erase(document["presets"].size() - 1);
    text = compact();
  }
  delegate.SendArbitraryMsgToPage(PRESET_LIST_MSG_TAG, static_cast<int>(text.size()), text.data());
}

struct UpdateOutcome
{
  nlohmann::json error;  // null when the file now holds the edited list
  nlohmann::json notice; // a damaged file kept as a backup
};

// An edit of the stored list: returns a problem to refuse the update, or null to write it.
using PresetsEdit = std::function<nlohmann::json(nlohmann::json& presets)>;

// One read-modify-write of presets.json under the presets lock, so that updates from other
// instances and processes are never lost. Nothing is written over a file that could not be
// read; a damaged file is first kept as a backup.
UpdateOutcome UpdatePresetsFile(BrenixDravelune& plugin, const PresetsEdit& edit)
{
  UpdateOutcome outcome;
  const std::string path = GetPresetsPath();
  if (path.empty())
  {
    PresetsFile noFolder;
    noFolder.status = PresetsFile::Status::NoFolder;
    outcome.error = ListProblem(noFolder);
    return outcome;
  }
  // Another process updating the list holds the lock for a few milliseconds.
  const FileLock lock(SettingsLockPath(path), kSettingsLockTimeout);
  if (!lock.Held())
  {
    if (lock.Busy())
      outcome.error =
          Problem("locked", FileInFolder() + " is being changed by another program; nothing was changed. Try again.");
    else
      outcome.error = Problem("writeFailed", FileInFolder() + " cannot be changed (its lock file: " + lock.Error() +
                                                 "); nothing was changed.");
    return outcome;
  }

  PresetsFile file = ReadPresetsFile(path);
  if (file.status == PresetsFile::Status::NoFolder || file.status == PresetsFile::Status::Unreadable)
  {
    outcome.error = ListProblem(file);
    return outcome;
  }
  if (file.status == PresetsFile::Status::Damaged)
  {
    std::string problem;
    const std::string backup = WriteBackupFile(path, file.bytes, kKeptPresetBackups, problem);
    if (backup.empty())
    {
      outcome.error =
          Problem("backupFailed", FileInFolder() + " is damaged (" + file.problem + ") and could not be backed up (" +
                                      problem + "); nothing was changed.");
      return outcome;
    }
    outcome.notice = {{"backup", backup},
                      {"code", "damagedFileKept"},
                      {"message", FileInFolder() + " was damaged (" + file.problem + "); it was kept as " + backup +
                                      " and a new list was started."}};
    file.presets = nlohmann::json::array();
  }

  outcome.error = edit(file.presets);
  if (!outcome.error.is_null())
    return outcome;

  nlohmann::json written = DefaultPresetsDocument();
  written["presets"] = std::move(file.presets);
  std::string problem;
  if (!WriteSettingsFile(lock, plugin.mFileMutex, path, written, problem))
    outcome.error =
        Problem("writeFailed", FileInFolder() + " could not be written (" + problem + "); nothing was changed.");
  return outcome;
}
} // namespace

nlohmann::json LoadPresetsDocument()
{
  const std::string path = GetPresetsPath();
  RemoveStaleTemporaryFilesIfUnlocked(path);
  PresetsFile file = ReadPresetsFile(path);
  const nlohmann::json problem = ListProblem(file);
  bool complete = true;
  nlohmann::json document = ListedDocument(std::move(file), kMaxSettingsFileBytes, complete);
  if (!problem.is_null())
    document["error"] = problem;
  return document;
}

void SendUserPresets(WebViewEditorDelegate& delegate) { SendList(delegate, nullptr, nullptr); }

void SaveUserPreset(BrenixDravelune& plugin, const nlohmann::json& request)
{
  const std::string name = RequestedName(request);
  if (name.empty())
    return;
  std::string savedAt = TextMember(request, "savedAt");
  if (savedAt.empty())
    savedAt = kUnknownSaveTime;
  const auto values = request.find("values");
  nlohmann::json entry = {
      {"name", name},
      {"savedAt", savedAt},
      {"values", values != request.end() && values->is_object() ? *values : nlohmann::json::object()}};

  if (CharacterCount(name) > static_cast<std::size_t>(kMaxPresetNameCharacters))
  {
    SendList(plugin,
             Problem("nameTooLong", "Preset names can have at most " + std::to_string(kMaxPresetNameCharacters) +
                                        " characters; nothing was saved."),
             nullptr);
    return;
  }

  const std::size_t capacity = ListCapacity(plugin);
  const UpdateOutcome outcome = UpdatePresetsFile(plugin, [&](nlohmann::json& presets) -> nlohmann::json {
    // A name is saved once: earlier entries of it go, the new one leads the list.
    nlohmann::json updated = WithoutName(presets, name);
    updated.insert(updated.begin(), std::move(entry));
    if (updated.size() > kMaxUserPresets && updated.size() > presets.size())
      return Problem("tooManyPresets", "At most " + std::to_string(kMaxUserPresets) +
                                           " user presets can be stored; delete one first. Nothing was saved.");
    bool complete = true;
    if (updated.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() > capacity)
      ListedPresets(updated, capacity, complete); // only the entries that are listed count
    if (!complete)
      return Problem("listTooLarge", "The preset list would become too large to show; nothing was saved.");
    presets = std::move(updated);
    return nullptr;
  });
  SendList(plugin, outcome.error, outcome.notice);
}

void DeleteUserPreset(BrenixDravelune& plugin, const nlohmann::json& request)
{
  const std::string name = RequestedName(request);
  if (name.empty())
    return;
  const UpdateOutcome outcome = UpdatePresetsFile(plugin, [&](nlohmann::json& presets) -> nlohmann::json {
    presets = WithoutName(presets, name);
    return nullptr;
  });
  SendList(plugin, outcome.error, outcome.notice);
}
