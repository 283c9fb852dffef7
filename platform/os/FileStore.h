#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// File operations for small per-user files that must never be left half-written, be written
// through a planted link, or be lost when two processes update them at once. Each platform
// has its own implementation file of the primitives (FileStorePosix.cpp, FileStoreWindows.cpp);
// FileStore.cpp holds what they share.

struct FileReadResult
{
  enum class Status
  {
    Read,    // bytes holds the whole file
    Missing, // no file of that name (a first run)
    Failed,  // it exists but could not be read; error says why
  };
  Status status = Status::Failed;
  std::string bytes;
  std::string error;
};

// Reads a whole regular file of at most maxBytes. A folder, a device or pipe, a larger file or
// any read error is Failed, never Missing, so that a caller does not write over it.
FileReadResult ReadWholeFile(const std::string& path, std::size_t maxBytes);

// Replaces the file at path with the bytes, all or nothing: they go to a new temporary file in
// the same folder (a unique name, created exclusively, owner-only, never through a link),
// which is flushed to disk and then renamed over the target; the folder is flushed after.
// On failure the target is untouched, the temporary file is gone and error says why.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error);

// A process that dies inside ReplaceFile (a crash, kill -9, a full disk's signal) leaves its
// temporary file behind. These find and remove such files of path: regular files named exactly
// as ReplaceFile names them ("<name>.tmp-" and ten of [0-9a-z]), never links, folders or other
// names. A live writer's file looks the same, so RemoveStaleTemporaryFiles is only for a
// caller that holds the lock every ReplaceFile of path runs under. It returns how many went.
bool HasTemporaryFiles(const std::string& path);
int RemoveStaleTemporaryFiles(const std::string& path);

// Keeps the bytes in a new backup file beside path, "<name>.bak-<UTC time as
// YYYYMMDDTHHMMSSZ>" (then "-02", "-03", ... when that name is taken). No existing file is
// ever replaced or followed. Afterwards only the newest `keep` such backups remain. Returns the
// backup's file name without its folder, or "" with error set (and nothing left behind).
std::string WriteBackupFile(const std::string& path, std::string_view bytes, int keep, std::string& error);

// An advisory exclusive lock on the file at lockPath (created when missing, never removed),
// held for the object's lifetime. It excludes other holders in other processes and in this
// one alike. Waits at most `timeout` for the lock; then Held() is false and Error() says why.
class FileLock
{
public:
  FileLock(const std::string& lockPath, std::chrono::milliseconds timeout);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return mHeld; }
  // Not held because another holder kept the lock past the timeout (rather than because the
  // lock file could not be opened or locked at all).
  bool Busy() const { return mBusy; }
  const std::string& Error() const { return mError; }

private:
  std::intptr_t mHandle = -1;
  bool mHeld = false;
  bool mBusy = false;
  std::string mError;
};
