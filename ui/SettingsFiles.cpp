#include "ui/SettingsFiles.h"

#include <sys/stat.h>

#include "framework/BoundedJson.h"
#include "platform/os/FileStore.h"
#include "platform/os/UserFolders.h"

namespace
{
std::string SettingsFilePath(const char* fileName)
{
  const std::string folder = GetUserSettingsFolder(kSettingsFolderName);
  if (folder.empty())
    return {};
  struct stat status;
  if (stat(folder.c_str(), &status) != 0)
  {
    // A fresh account may not have its settings base yet; create it and then the folder,
    // private to the user whatever the host's umask (chmod, since mkdir applies the umask).
    const std::string base = folder.substr(0, folder.rfind('/'));
    if (!base.empty() && stat(base.c_str(), &status) != 0 && mkdir(base.c_str(), 0700) == 0)
      chmod(base.c_str(), 0700);
    if (mkdir(folder.c_str(), 0700) != 0)
      return {};
    chmod(folder.c_str(), 0700);
  }
  return folder + "/" + fileName;
}
} // namespace

std::string GetPreferencesPath() { return SettingsFilePath("preferences.json"); }

std::string GetPresetsPath() { return SettingsFilePath("presets.json"); }

std::string SettingsFolderForMessages() { return GetUserSettingsFolder(kSettingsFolderName); }

SettingsFileRead ReadSettingsFile(const std::string& path)
{
  SettingsFileRead read;
  if (path.empty())
  {
    read.status = SettingsFileRead::Status::NoFolder;
    read.problem = "the settings folder " + SettingsFolderForMessages() + " cannot be created";
    return read;
  }
  try
  {
    FileReadResult file = ReadWholeFile(path, kMaxSettingsFileBytes);
    if (file.status == FileReadResult::Status::Missing)
    {
      read.status = SettingsFileRead::Status::Missing;
      return read;
    }
    if (file.status == FileReadResult::Status::Failed)
    {
      read.status = SettingsFileRead::Status::Unreadable;
      read.problem = file.error;
      return read;
    }
    read.bytes = std::move(file.bytes);
    if (TryParseBoundedJson(read.bytes, read.document))
      read.status = SettingsFileRead::Status::Read;
    else
    {
      read.status = SettingsFileRead::Status::Damaged;
      read.problem = "not valid JSON";
    }
  }
  catch (const std::exception& error)
  {
    // Out of memory, in practice.
    read = SettingsFileRead{SettingsFileRead::Status::Unreadable, {}, {}, error.what()};
  }
  return read;
}

bool WriteSettingsFile(std::mutex& fileMutex, const std::string& path, const nlohmann::json& document,
                       std::string& problem)
{
  std::lock_guard<std::mutex> lock(fileMutex);
  if (path.empty())
  {
    problem = "the settings folder " + SettingsFolderForMessages() + " cannot be created";
    return false;
  }
  try
  {
    const std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return ReplaceFile(path, text, problem);
  }
  catch (const std::exception& error)
  {
    problem = error.what();
    return false;
  }
}
