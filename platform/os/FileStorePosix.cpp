#include "platform/os/FileStore.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
std::string ErrorText(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file that did not exist before: O_EXCL refuses any existing name, a link included,
// and O_NOFOLLOW keeps that true wherever O_EXCL alone would not be honoured.
int CreateExclusive(const std::string& path)
{
  int fd;
  do
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  return fd;
}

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

// Writes, flushes to disk and closes; false (with the descriptor closed) on any failure.
bool WriteSyncClose(int fd, std::string_view bytes, std::string& error)
{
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

// Makes a rename or a new name in the folder durable. File systems that cannot flush a folder
// refuse it; the rename itself has happened either way.
void SyncFolder(const std::string& folder)
{
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  ::fsync(fd);
  ::close(fd);
}

// Unpredictable enough that names planted ahead of time rarely meet it; O_EXCL settles any
// meeting. Never throws (std::random_device may).
std::string RandomSuffix()
{
  static std::atomic<unsigned> counter{0};
  unsigned long long bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
    bits = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  bits ^= (static_cast<unsigned long long>(::getpid()) << 20) ^ counter.fetch_add(1);
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 10; ++i, bits /= 36)
    suffix += digits[bits % 36];
  return suffix;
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

// The regular files in the folder whose names start with prefix, in name order.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix)
{
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    return names;
  while (const dirent* entry = ::readdir(dir))
  {
    const std::string name = entry->d_name;
    struct stat status;
    if (name.rfind(prefix, 0) == 0 && ::lstat((folder + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode))
      names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The next free counter for backups made in the same second: one past the highest in use, so
// that a name freed by pruning is never taken again (it would sort as the oldest).
int NextBackupNumber(const std::string& folder, const std::string& stampedName)
{
  int highest = 0;
  for (const std::string& name : FilesStartingWith(folder, stampedName))
  {
    const std::string rest = name.substr(stampedName.size());
    if (rest.empty())
      highest = std::max(highest, 1);
    else if (rest.size() == 3 && rest[0] == '-' && std::isdigit(static_cast<unsigned char>(rest[1])) &&
             std::isdigit(static_cast<unsigned char>(rest[2])))
      highest = std::max(highest, std::stoi(rest.substr(1)));
  }
  return highest + 1;
}

// Removes the oldest "<name>.bak-*" files beyond `keep`, never the one just written. The names
// carry their UTC time and a zero-padded counter, so they sort oldest first.
void PruneBackups(const std::string& folder, const std::string& prefix, int keep, const std::string& justWritten)
{
  std::vector<std::string> older = FilesStartingWith(folder, prefix);
  older.erase(std::remove(older.begin(), older.end(), justWritten), older.end());
  const std::size_t kept = static_cast<std::size_t>(std::max(keep - 1, 0));
  for (std::size_t i = 0; i + kept < older.size(); ++i)
    ::unlink((folder + "/" + older[i]).c_str());
}
} // namespace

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

bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error)
{
  const std::string folder = FolderOf(path);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
  {
    temporary = folder + "/" + NameOf(path) + ".tmp-" + RandomSuffix();
    fd = CreateExclusive(temporary);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0)
  {
    error = ErrorText(errno);
    return false;
  }
  if (!WriteSyncClose(fd, bytes, error))
  {
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0)
  {
    error = ErrorText(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

std::string WriteBackupFile(const std::string& path, std::string_view bytes, int keep, std::string& error)
{
  const std::string folder = FolderOf(path);
  const std::string prefix = NameOf(path) + ".bak-";
  const std::string stampedName = prefix + UtcStamp();
  for (int number = NextBackupNumber(folder, stampedName); number < 100; ++number)
  {
    char counter[8] = "";
    if (number > 1)
      std::snprintf(counter, sizeof counter, "-%02d", number);
    const std::string name = stampedName + counter;
    const std::string backup = folder + "/" + name;
    const int fd = CreateExclusive(backup);
    if (fd < 0 && errno == EEXIST)
      continue;
    if (fd < 0)
    {
      error = ErrorText(errno);
      return {};
    }
    if (!WriteSyncClose(fd, bytes, error))
    {
      ::unlink(backup.c_str());
      return {};
    }
    SyncFolder(folder);
    PruneBackups(folder, prefix, keep, name);
    return name;
  }
  error = "no free backup name";
  return {};
}

FileLock::FileLock(const std::string& lockPath, std::chrono::milliseconds timeout)
{
  int fd;
  do
    fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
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
