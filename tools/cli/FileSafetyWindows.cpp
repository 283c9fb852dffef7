// The Windows side of FileSafety.h: volume/file-index identity, temporary files created
// beside the target (CREATE_NEW) and moved over it with MoveFileExW, and their removal on
// failure or when the console is interrupted.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/os/Utf8Path.h"
#include "tools/cli/FileSafety.h"

namespace
{
namespace fs = std::filesystem;

// Temporary files that exist right now, for the console handler (which Windows runs on a
// thread of its own).
std::mutex gRegistryMutex;
// Pairs of a slot id and the wide path, kept as wide strings so the handler needs no conversion.
// Ids come from gNextSlot and are never reused.
std::vector<std::pair<int, std::wstring>> gRegistry;
int gNextSlot = 0;

// Has no limit, unlike a fixed table: every temporary file gets a slot. Must be called with the
// UTF-8 path that was created.
int Register(const std::string& path)
{
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  gRegistry.emplace_back(gNextSlot, PathFromUtf8(path).wstring());
  return gNextSlot++;
}

void Unregister(int slot)
{
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  // Removes the entry with this id. A negative id matches nothing.
  std::erase_if(gRegistry, [slot](const auto& entry) { return entry.first == slot; });
}

// Runs on the console handler thread. The mutex makes it wait for any Register or Unregister in
// progress before it deletes the listed files.
BOOL WINAPI RemoveTemporaryFiles(DWORD)
{
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  for (const auto& entry : gRegistry)
    DeleteFileW(entry.second.c_str());
  // Returning FALSE passes the event on to the next handler.
  return FALSE; // the default handler then ends the program
}

// Turns a Win32 error code into the system's message text.
std::string Reason(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

std::string FolderOf(const fs::path& path)
{
  const fs::path folder = path.parent_path();
  return folder.empty() ? "." : Utf8FromPath(folder);
}

// The file a final path stands for: a symbolic link is followed, so that the link stays and
// the file it points to is replaced.
std::string Target(const std::string& path)
{
  std::error_code ec;
  // An error from is_symlink counts as "not a link", and the path is used as it stands.
  if (!fs::is_symlink(PathFromUtf8(path), ec))
    return path;
  const fs::path resolved = fs::weakly_canonical(PathFromUtf8(path), ec);
  return ec ? path : Utf8FromPath(resolved);
}

std::string TemporaryName(const fs::path& target, unsigned attempt)
{
  // The atomic counter differs on each call, so two names made within the same tick of
  // GetTickCount64 still differ.
  static std::atomic<unsigned> counter{0};
  char suffix[64];
  std::snprintf(suffix, sizeof(suffix), ".%lu-%08llx-%u.part", GetCurrentProcessId(),
                static_cast<unsigned long long>(GetTickCount64()) ^ counter.fetch_add(1), attempt);
  // The name is built as an fs::path, so a non-ASCII file name keeps its characters before
  // conversion back to UTF-8.
  fs::path name = ".";
  name += target.filename();
  name += suffix;
  return Utf8FromPath(target.parent_path() / name);
}

// Volume serial number and file index: the identity of an open file.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
  // Access 0 with every share mode lets the file be queried even while another handle has it open.
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder.
  const HANDLE file = CreateFileW(PathFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  // The handle is closed before returning, whether the query succeeded or not.
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return ok;
}
} // namespace

// Adds RemoveTemporaryFiles to the console handlers; it does not replace them.
void PrepareFileSafety() { SetConsoleCtrlHandler(RemoveTemporaryFiles, TRUE); }

bool IsSameFile(const std::string& a, const std::string& b)
{
  BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
  if (!FileIdentity(a, infoA) || !FileIdentity(b, infoB))
    return false;
  // A file index is 64 bits split into two halves, and it is unique only within one volume, so the
  // serial number is compared as well.
  return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber && infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
         infoA.nFileIndexLow == infoB.nFileIndexLow;
}

std::unique_ptr<PendingFile> PendingFile::Create(const std::string& finalPath, std::string& error)
{
  const std::string target = Target(finalPath);
  std::error_code ec;
  // On error, ec is set and the status tests below see no folder and no existing file. The problem
  // then shows up when the temporary file is created.
  const fs::file_status status = fs::status(PathFromUtf8(target), ec);
  if (fs::is_directory(status))
  {
    error = "cannot write " + finalPath + ": it is a folder";
    return nullptr;
  }
  if (fs::exists(status) && !fs::is_regular_file(status))
  {
    error = "cannot write " + finalPath + ": it is not a regular file (a device, a pipe or a socket)";
    return nullptr;
  }

  const std::string folder = FolderOf(PathFromUtf8(target));
  const fs::file_status folderStatus = fs::status(PathFromUtf8(folder), ec);
  if (!fs::is_directory(folderStatus))
  {
    error = "cannot write " + finalPath + ": " + folder +
            (fs::exists(folderStatus) ? " is not a folder" : " does not exist");
    return nullptr;
  }

  std::unique_ptr<PendingFile> file(new PendingFile());
  file->mFinalPath = target;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD reason = 0;
  // CREATE_NEW fails with ERROR_FILE_EXISTS when the name is taken, which moves on to the next
  // name. Share mode 0 keeps other opens out until the handle is closed.
  for (unsigned attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt)
  {
    file->mTemporaryPath = TemporaryName(PathFromUtf8(target), attempt);
    handle = CreateFileW(PathFromUtf8(file->mTemporaryPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    // Read right after each attempt, so the message below names the error of the last try.
    reason = GetLastError();
    if (handle == INVALID_HANDLE_VALUE && reason != ERROR_FILE_EXISTS)
      break;
  }
  if (handle == INVALID_HANDLE_VALUE)
  {
    error = "cannot write " + finalPath + ": " +
            (reason == ERROR_ACCESS_DENIED ? "no permission to create files in " + folder : Reason(reason));
    return nullptr;
  }
  // A C descriptor over the handle, in binary mode, for writers that take one.
  file->mDescriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (file->mDescriptor < 0)
  {
    // The descriptor was not made, so the handle is still ours to close. The file is deleted here
    // because it was never registered.
    CloseHandle(handle);
    DeleteFileW(PathFromUtf8(file->mTemporaryPath).c_str());
    error = "cannot write " + finalPath + ": no file descriptor left";
    return nullptr;
  }
  // Binary mode stops the CRT from turning "\n" into "\r\n" inside audio data.
  _setmode(file->mDescriptor, _O_BINARY);
  file->mRegistrySlot = Register(file->mTemporaryPath);
  return file;
}

PendingFile::~PendingFile()
{
  if (mDescriptor >= 0)
    _close(mDescriptor);
  // The empty-path check covers an object whose name was never set.
  if (!mCommitted && !mTemporaryPath.empty())
    DeleteFileW(PathFromUtf8(mTemporaryPath).c_str());
  Unregister(mRegistrySlot);
}

bool PendingFile::Write(const void* data, size_t size, std::string& error)
{
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0)
  {
    // _write takes an unsigned count and returns an int, so each call writes at most 1 GiB. A 3
    // GiB buffer takes three calls.
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
    const int written = _write(mDescriptor, bytes, chunk);
    if (written <= 0)
    {
      error = "cannot write " + mFinalPath + ": " + (written < 0 ? std::string(std::strerror(errno)) : "disk full");
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool PendingFile::Commit(std::string& error)
{
  // _commit flushes the file to disk before the move, as fsync does on POSIX.
  if (_commit(mDescriptor) != 0)
  {
    error = "cannot write " + mFinalPath + ": " + std::strerror(errno);
    return false;
  }
  const int descriptor = mDescriptor;
  // Cleared before _close, so the destructor cannot close it again if _close fails.
  mDescriptor = -1;
  if (_close(descriptor) != 0)
  {
    error = "cannot write " + mFinalPath + ": " + std::strerror(errno);
    return false;
  }
  // Replaces an existing file in one step and returns once the move is on disk.
  if (!MoveFileExW(PathFromUtf8(mTemporaryPath).c_str(), PathFromUtf8(mFinalPath).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
  {
    error = "cannot replace " + mFinalPath + ": " + Reason(GetLastError());
    return false;
  }
  mCommitted = true;
  // The temporary name has been moved away, so the console handler must not delete it.
  Unregister(mRegistrySlot);
  mRegistrySlot = -1;
  return true;
}
