#include "platform/os/FileStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/os/FileStorePlatform.h"

namespace
{
std::string ErrorText(int error) { return std::strerror(error); }

bool WriteAll(int fd, std::string_view bytes, std::string& error)
{
  std::size_t done = 0;
  while (done < bytes.size())
  {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
    {
      error = ErrorText(written < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}
} // namespace

namespace file_store_platform
{
// O_EXCL refuses any existing name, a link included, and O_NOFOLLOW keeps that true wherever
// O_EXCL alone would not be honoured.
bool CreateNewFile(const std::string& path, std::intptr_t& handle, bool& exists, std::string& error)
{
  int fd;
  do
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  handle = fd;
  exists = fd < 0 && errno == EEXIST;
  if (fd < 0)
    error = ErrorText(errno);
  return fd >= 0;
}

bool WriteSyncClose(std::intptr_t handle, std::string_view bytes, std::string& error)
{
  const int fd = static_cast<int>(handle);
  bool ok = WriteAll(fd, bytes, error);
  if (ok && ::fsync(fd) != 0)
  {
    error = ErrorText(errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok)
  {
    error = ErrorText(errno);
    ok = false;
  }
  return ok;
}

bool RenameReplacing(const std::string& from, const std::string& to, std::string& error)
{
  if (::rename(from.c_str(), to.c_str()) == 0)
    return true;
  error = ErrorText(errno);
  return false;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool IsPlainFile(const std::string& path)
{
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// File systems that cannot flush a folder refuse it; the rename itself has happened either way.
void SyncFolder(const std::string& folder)
{
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  ::fsync(fd);
  ::close(fd);
}

std::uint64_t RandomBits()
{
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return bits ^ (static_cast<std::uint64_t>(::getpid()) << 20);
}

std::string UtcStamp()
{
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}
} // namespace file_store_platform

FileReadResult ReadWholeFile(const std::string& path, std::size_t maxBytes)
{
  FileReadResult result;
  // Non-blocking, so that a pipe planted under the name cannot stall the caller.
  int fd;
  do
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
  {
    result.status = errno == ENOENT ? FileReadResult::Status::Missing : FileReadResult::Status::Failed;
    result.error = ErrorText(errno);
    return result;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0)
    result.error = ErrorText(errno);
  else if (S_ISDIR(status.st_mode))
    result.error = ErrorText(EISDIR);
  else if (!S_ISREG(status.st_mode))
    result.error = "not a regular file";
  else if (static_cast<unsigned long long>(status.st_size) > maxBytes)
    result.error = "larger than " + std::to_string(maxBytes) + " bytes";
  else
  {
    // The size is checked again while reading: the file may grow meanwhile.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;)
    {
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR)
        continue;
      if (count < 0)
      {
        result.error = ErrorText(errno);
        break;
      }
      if (count == 0)
      {
        result.status = FileReadResult::Status::Read;
        result.bytes = std::move(bytes);
        break;
      }
      if (bytes.size() + static_cast<std::size_t>(count) > maxBytes)
      {
        result.error = "larger than " + std::to_string(maxBytes) + " bytes";
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
  }
  ::close(fd);
  return result;
}

FileLock::FileLock(const std::string& lockPath, std::chrono::milliseconds timeout)
{
  int fd;
  do
    fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  // flock needs no write access: a lock file this user may only read (another account's, or
  // one copied with its permissions) locks as well, opened for reading.
  if (fd < 0 && (errno == EACCES || errno == EROFS))
  {
    const int writeError = errno;
    do
      fd = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
      errno = writeError;
  }
  if (fd < 0)
  {
    mError = ErrorText(errno);
    return;
  }
  mHandle = fd;
  // flock belongs to the open file, so two instances in one process exclude each other too.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::microseconds(200);
  for (;;)
  {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
    {
      mHeld = true;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR)
    {
      mError = ErrorText(errno);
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
  if (mHandle >= 0)
    ::close(static_cast<int>(mHandle)); // releases the lock
}
