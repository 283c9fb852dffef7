#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

class FileLock;

// The plug-in's own files live in one per-user folder named after the plug-in.
inline constexpr const char* kSettingsFolderName = "BrenixDravelune";

// Settings files are a few kilobytes; anything far larger is not one of ours and is not read.
inline constexpr std::size_t kMaxSettingsFileBytes = 16 * 1024 * 1024;

// Full path of "preferences.json" / "presets.json" in the settings folder, creating the
// folder (one level) when it is missing; "" when it does not exist and cannot be created.
std::string GetPreferencesPath();
std::string GetPresetsPath();

// The settings folder as it would be named, for messages ("" when no base folder is known).
std::string SettingsFolderForMessages();

struct SettingsFileRead
{
  enum class Status
  {
    Read,       // document holds the file's JSON value
    Missing,    // no file yet
    NoFolder,   // the path was "": the settings folder cannot be used
    Unreadable, // the file exists but its bytes could not be read (problem says why)
    Damaged,    // read, but not one strict JSON text within the nesting limit (bytes kept)
  };
  Status status = Status::NoFolder;
  nlohmann::json document;
  std::string bytes;   // the file's bytes, Read and Damaged
  std::string problem; // why, for every status but Read and Missing
};

// Reads the whole file as one JSON text (strict: no comments, nothing after the value, at
// most kMaxJsonDepth levels). Never throws.
SettingsFileRead ReadSettingsFile(const std::string& path);

// Every write of a settings file, in every process, runs under the lock "<file>.lock" beside
// it. Whoever holds that lock therefore knows that no temporary file of the file is being
// written, and that any one still there was left by a writer that died mid-save.
inline constexpr std::chrono::milliseconds kSettingsLockTimeout{5000};
std::string SettingsLockPath(const std::string& path);

// Writes the document compactly (sorted keys, strict UTF-8, no trailing newline) while
// holding fileMutex; `lock` is the file's own (SettingsLockPath), held by the caller. Stale
// temporary files of the file go first. The text goes to a new temporary file beside the
// target that then replaces it, so a failed or interrupted write leaves the previous file
// whole. False, with the reason in problem, when nothing was written. Never throws.
bool WriteSettingsFile(const FileLock& lock, std::mutex& fileMutex, const std::string& path,
                       const nlohmann::json& document, std::string& problem);

// The same for a writer that does not read the file first: takes the file's lock (waiting at
// most kSettingsLockTimeout) for the write.
bool LockAndWriteSettingsFile(std::mutex& fileMutex, const std::string& path, const nlohmann::json& document,
                              std::string& problem);

// For readers: removes the temporary files that writers which died mid-save left of the file,
// if there are any and the file's lock is free at this moment (a reader never waits for it,
// and never creates the lock file when there is nothing to remove). Never throws.
void RemoveStaleTemporaryFilesIfUnlocked(const std::string& path);
