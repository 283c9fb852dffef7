/*
 * Locates, reads and writes the plug-in's JSON settings files in the per-user settings folder. The
 * path functions create that folder on demand and yield "" when it cannot be used, and every
 * reader and writer treats "" as that folder problem. Reading folds the file and parse outcomes
 * into one SettingsFileRead status without throwing. A write takes the file's ".lock" through
 * FileLock, then the in-process mutex, clears temporary files left by writers that died, and
 * replaces the file. Readers remove such leftovers only when the lock is free at once.
 */
#include "ui/SettingsFiles.h"

#include <filesystem>

#include "framework/BoundedJson.h"
#include "platform/os/FileStore.h"
#include "platform/os/UserFolders.h"
#include "platform/os/Utf8Path.h"

namespace
{
std::string SettingsFilePath(const char* fileName)
{
  const std::string folder = GetUserSettingsFolder(kSettingsFolderName);
  if (folder.empty())
    return {};
  namespace fs = std::filesystem;
  const fs::path folderPath = PathFromUtf8(folder);
  std::error_code ec;
  // Only a confirmed absence leads to creation; an error while checking goes to the else branch
  // and yields "" instead.
  if (!fs::exists(folderPath, ec) && !ec)
  {
    // A fresh account may not have its settings base yet; create it and then the folder,
    // private to the user whatever the host's umask (set after creation, which applies it).
    const fs::path base = folderPath.parent_path();
    // Only the one level above the folder is created here. If base's own parent is missing too,
    // creating base fails, and so does creating the folder below, which returns "".
    if (!base.empty() && !fs::exists(base, ec) && fs::create_directory(base, ec))
      fs::permissions(base, fs::perms::owner_all, ec);
    if (!fs::create_directory(folderPath, ec))
      return {};
    fs::permissions(folderPath, fs::perms::owner_all, ec);
  }
  else if (ec)
    return {};
  return folder + "/" + fileName;
}

std::string NoFolderProblem() { return "the settings folder " + SettingsFolderForMessages() + " cannot be created"; }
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
    read.problem = NoFolderProblem();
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
    // The bytes are kept even when parsing fails, so that a caller can back up a damaged file.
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

std::string SettingsLockPath(const std::string& path) { return path + ".lock"; }

bool WriteSettingsFile(const FileLock& lock, std::mutex& fileMutex, const std::string& path,
                       const nlohmann::json& document, std::string& problem)
{
  std::lock_guard<std::mutex> guard(fileMutex);
  if (path.empty())
  {
    problem = NoFolderProblem();
    return false;
  }
  // The lock is checked here, not taken. The caller may have read the file under that same lock,
  // which makes its read and this write a single step.
  if (!lock.Held())
  {
    problem = "its lock is not held";
    return false;
  }
  try
  {
    RemoveStaleTemporaryFiles(path);
    const std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return ReplaceFile(path, text, problem);
  }
  catch (const std::exception& error)
  {
    problem = error.what();
    return false;
  }
}

bool LockAndWriteSettingsFile(std::mutex& fileMutex, const std::string& path, const nlohmann::json& document,
                              std::string& problem)
{
  if (path.empty())
  {
    problem = NoFolderProblem();
    return false;
  }
  try
  {
    const FileLock lock(SettingsLockPath(path), kSettingsLockTimeout);
    if (!lock.Held())
    {
      problem = "its lock file: " + lock.Error();
      return false;
    }
    return WriteSettingsFile(lock, fileMutex, path, document, problem);
  }
  catch (const std::exception& error)
  {
    problem = error.what();
    return false;
  }
}

void RemoveStaleTemporaryFilesIfUnlocked(const std::string& path)
{
  if (path.empty())
    return;
  try
  {
    if (!HasTemporaryFiles(path))
      return;
    // A zero timeout tries the lock just once. While another writer holds it, its temporary files
    // may still be in use, so nothing is removed.
    const FileLock lock(SettingsLockPath(path), std::chrono::milliseconds(0));
    if (lock.Held())
      RemoveStaleTemporaryFiles(path);
  }
  catch (...)
  {}
}
