#define _CRT_RAND_S // rand_s, the system's cryptographic generator, from stdlib.h
#include "platform/os/FileStore.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>

#include "platform/os/FileStorePlatform.h"
#include "platform/os/Utf8Path.h"

namespace
{
std::string ErrorText(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

// Wide paths, so that names outside the ANSI code page work.
std::wstring Wide(const std::string& path) { return PathFromUtf8(path).wstring(); }

std::intptr_t ToHandleValue(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

HANDLE FromHandleValue(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
} // namespace

namespace file_store_platform
{
// CREATE_NEW refuses any existing name, a link included. The file inherits the folder's
// permissions, which for the user's application-data folder are the user's own.
bool CreateNewFile(const std::string& path, std::intptr_t& handle, bool& exists, std::string& error)
{
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
  {
    const DWORD code = GetLastError();
    handle = -1;
    exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error = ErrorText(code);
    return false;
  }
  handle = ToHandleValue(file);
  exists = false;
  return true;
}

bool WriteSyncClose(std::intptr_t handle, std::string_view bytes, std::string& error)
{
  const HANDLE file = FromHandleValue(handle);
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size())
  {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
    {
      error = ErrorText(GetLastError());
      ok = false;
    }
    done += written;
  }
  if (ok && !FlushFileBuffers(file))
  {
    error = ErrorText(GetLastError());
    ok = false;
  }
  if (!CloseHandle(file) && ok)
  {
    error = ErrorText(GetLastError());
    ok = false;
  }
  return ok;
}

// MOVEFILE_WRITE_THROUGH returns only once the rename is on disk, so no folder flush follows.
bool RenameReplacing(const std::string& from, const std::string& to, std::string& error)
{
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  error = ErrorText(GetLastError());
  return false;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(Wide(path).c_str()) != 0; }

// The attributes are the link's own when the name is a link (a reparse point).
bool IsPlainFile(const std::string& path)
{
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

void SyncFolder(const std::string&) {}

std::uint64_t RandomBits()
{
  unsigned int high = 0, low = 0;
  if (rand_s(&high) == 0 && rand_s(&low) == 0)
    return (static_cast<std::uint64_t>(high) << 32) | low;
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return static_cast<std::uint64_t>(counter.QuadPart) ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 20);
}

std::string UtcStamp()
{
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_s(&utc, &now);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}
} // namespace file_store_platform

FileReadResult ReadWholeFile(const std::string& path, std::size_t maxBytes)
{
  FileReadResult result;
  // Others may keep reading, writing or renaming it meanwhile; a folder does not open here.
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
  {
    const DWORD code = GetLastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    result.status = missing ? FileReadResult::Status::Missing : FileReadResult::Status::Failed;
    result.error = ErrorText(code);
    return result;
  }
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK)
    result.error = "not a regular file";
  else if (!GetFileSizeEx(file, &size))
    result.error = ErrorText(GetLastError());
  else if (static_cast<unsigned long long>(size.QuadPart) > maxBytes)
    result.error = "larger than " + std::to_string(maxBytes) + " bytes";
  else
  {
    // The size is checked again while reading: the file may grow meanwhile.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    for (;;)
    {
      DWORD count = 0;
      if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr))
      {
        result.error = ErrorText(GetLastError());
        break;
      }
      if (count == 0)
      {
        result.status = FileReadResult::Status::Read;
        result.bytes = std::move(bytes);
        break;
      }
      if (bytes.size() + count > maxBytes)
      {
        result.error = "larger than " + std::to_string(maxBytes) + " bytes";
        break;
      }
      bytes.append(buffer, count);
    }
  }
  CloseHandle(file);
  return result;
}

FileLock::FileLock(const std::string& lockPath, std::chrono::milliseconds timeout)
{
  // A link planted under the lock's name is opened as itself and refused, never followed.
  const auto open = [&](DWORD access, DWORD disposition) {
    return CreateFileW(Wide(lockPath).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  HANDLE file = open(GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  DWORD openError = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  // LockFileEx needs no write access: a lock file this user may only read (read-only, or
  // another account's) locks as well, opened for reading.
  if (openError == ERROR_ACCESS_DENIED)
  {
    file = open(GENERIC_READ, OPEN_EXISTING);
    if (file != INVALID_HANDLE_VALUE)
      openError = ERROR_SUCCESS;
  }
  if (file == INVALID_HANDLE_VALUE)
  {
    mError = ErrorText(openError);
    return;
  }
  mHandle = ToHandleValue(file);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
  {
    mError = "the lock file is a link";
    return;
  }
  // LockFileEx belongs to the handle, so two instances in one process exclude each other too.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::microseconds(200);
  for (;;)
  {
    OVERLAPPED whole{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
    {
      mHeld = true;
      return;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING)
    {
      mError = ErrorText(code);
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline)
    {
      mError = "held by another program";
      mBusy = true;
      return;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

FileLock::~FileLock()
{
  if (mHandle != -1)
    CloseHandle(FromHandleValue(mHandle)); // releases the lock
}
