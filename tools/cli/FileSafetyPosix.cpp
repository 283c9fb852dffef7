// The POSIX side of FileSafety.h: device/inode identity, temporary files created beside the
// target and renamed over it, and their removal on failure or interruption.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "tools/cli/FileSafety.h"

namespace
{
namespace fs = std::filesystem;

// Temporary files that exist right now, for the signal handler: fixed storage, written
// before a slot is marked used, so the handler never reads a half-written path.
constexpr int kRegistrySlots = 8;
// Each slot holds one NUL-terminated path, so a path may be at most 4095 bytes long.
constexpr size_t kRegistryPathBytes = 4096;
char gRegistryPaths[kRegistrySlots][kRegistryPathBytes];
// One flag per slot. It is volatile sig_atomic_t so that the handler sees a store of 1 only after
// the path bytes are in place.
volatile sig_atomic_t gRegistryUsed[kRegistrySlots];

// Returns the slot index, or -1 when the path does not fit or all 8 slots are busy. A file that
// gets -1 is still removed by the destructor, just not on a signal.
int Register(const std::string& path)
{
  if (path.size() >= kRegistryPathBytes)
    return -1;
  for (int slot = 0; slot < kRegistrySlots; ++slot)
    if (!gRegistryUsed[slot])
    {
      // Copies the terminating NUL as well (size + 1). This fits because the size was checked to
      // be under 4096.
      std::memcpy(gRegistryPaths[slot], path.c_str(), path.size() + 1);
      // Marking the slot used comes last, so a signal that arrives during the memcpy skips this
      // slot.
      gRegistryUsed[slot] = 1;
      return slot;
    }
  return -1;
}

// Negative slots are ignored, so a failed registration and the -1 left after a commit are harmless
// here.
void Unregister(int slot)
{
  if (slot >= 0)
    gRegistryUsed[slot] = 0;
}

// Runs in the signal handler and calls only unlink, signal and raise. Restoring the default action
// and raising the signal again ends the process with the status of the original signal.
void RemoveTemporaryFilesAndDie(int signal)
{
  for (int slot = 0; slot < kRegistrySlots; ++slot)
    if (gRegistryUsed[slot])
      ::unlink(gRegistryPaths[slot]);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

std::string Reason(int error) { return std::strerror(error); }

// A bare name such as "out.wav" has an empty parent and yields ".", so the folder checks and the
// folder sync still have a path to use.
std::string FolderOf(const fs::path& path)
{
  const fs::path folder = path.parent_path();
  return folder.empty() ? "." : folder.string();
}

// The file a final path stands for: a symbolic link is followed, so that the link stays and
// the file it points to is replaced.
std::string Target(const std::string& path)
{
  struct stat info
  {};
  // A path that lstat cannot read (for example, a file that does not exist yet) or that is not a
  // link is used as it stands.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
    return path;
  std::error_code ec;
  // weakly_canonical resolves the link even when the file it points to is missing. On error the
  // link path itself is used, and the rename then replaces the link.
  const fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved.string();
}

// For target "/music/out.wav", process 1234 and attempt 0, the name is
// "/music/.out.wav.1234-XXXXXXXX-0.part". The X's are a random value. The file sits in the
// target's folder, so the later rename stays on one file system.
std::string TemporaryName(const fs::path& target, unsigned attempt)
{
  static std::random_device device;
  char suffix[48];
  std::snprintf(suffix, sizeof(suffix), ".%ld-%08x-%u.part", static_cast<long>(::getpid()), device(), attempt);
  std::string name = ".";
  name += target.filename().string();
  name += suffix;
  return (target.parent_path() / name).string();
}
} // namespace

// SIGXFSZ is ignored, so a write past the file-size limit fails with an error that Write reports,
// instead of killing the process with the temporary file left behind.
void PrepareFileSafety()
{
  ::signal(SIGXFSZ, SIG_IGN);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
  {
    struct sigaction current
    {};
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
      continue;
    struct sigaction action
    {};
    action.sa_handler = RemoveTemporaryFilesAndDie;
    // No signals are blocked while the handler runs, and sa_flags stays zero.
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

// False when either path cannot be stat-ed, so an output file that does not exist yet never
// matches the input. stat follows links, so a link and its target compare equal.
bool IsSameFile(const std::string& a, const std::string& b)
{
  struct stat infoA
  {
  }, infoB{};
  if (::stat(a.c_str(), &infoA) != 0 || ::stat(b.c_str(), &infoB) != 0)
    return false;
  return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

std::unique_ptr<PendingFile> PendingFile::Create(const std::string& finalPath, std::string& error)
{
  const std::string target = Target(finalPath);
  struct stat info
  {};
  bool replaces = false;
  // stat follows links here too, so info describes the file that will be replaced. info.st_mode is
  // reused below for fchmod.
  if (::stat(target.c_str(), &info) == 0)
  {
    if (S_ISDIR(info.st_mode))
    {
      error = "cannot write " + finalPath + ": it is a folder";
      return nullptr;
    }
    if (!S_ISREG(info.st_mode))
    {
      error = "cannot write " + finalPath + ": it is not a regular file (a device, a pipe or a socket)";
      return nullptr;
    }
    replaces = true;
  }
  else if (errno != ENOENT && errno != ENOTDIR)
  {
    error = "cannot write " + finalPath + ": " + Reason(errno);
    return nullptr;
  }

  const std::string folder = FolderOf(target);
  struct stat folderInfo
  {};
  // The folder must exist and be a folder before any temporary file is tried.
  if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
  {
    error = "cannot write " + finalPath + ": " + folder + (errno == ENOENT ? " does not exist" : " is not a folder");
    return nullptr;
  }

  std::unique_ptr<PendingFile> file(new PendingFile());
  file->mFinalPath = target;
  // Tries up to 100 names. O_EXCL makes an existing name fail with EEXIST, and the next attempt
  // gets a fresh random value and attempt number. Any other error ends the loop at once.
  for (unsigned attempt = 0; attempt < 100 && file->mDescriptor < 0; ++attempt)
  {
    file->mTemporaryPath = TemporaryName(target, attempt);
    // O_CLOEXEC keeps the descriptor out of child processes. Mode 0666 is reduced by the umask.
    file->mDescriptor = ::open(file->mTemporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file->mDescriptor < 0 && errno != EEXIST)
      break;
  }
  if (file->mDescriptor < 0)
  {
    // errno is saved before the message is built, so the string operations cannot change the
    // reason that is tested.
    const int reason = errno;
    error = "cannot write " + finalPath + ": " +
            (reason == EACCES || reason == EPERM ? "no permission to create files in " + folder
             : reason == EROFS                   ? "the folder " + folder + " is on a read-only file system"
                                                 : Reason(reason));
    return nullptr;
  }
  // The slot may be -1. The file is then removed only by the destructor or a failed commit.
  file->mRegistrySlot = Register(file->mTemporaryPath);
  // A replaced file keeps its permissions; a new one gets the usual ones (0666 less the umask).
  if (replaces)
    ::fchmod(file->mDescriptor, info.st_mode & 07777);
  return file;
}

// Closes any descriptor still open and unlinks the temporary file unless the rename succeeded.
// Every early failure in Commit therefore leaves no temporary file behind.
PendingFile::~PendingFile()
{
  if (mDescriptor >= 0)
    ::close(mDescriptor);
  if (!mCommitted)
    ::unlink(mTemporaryPath.c_str());
  Unregister(mRegistrySlot);
}

// write may store fewer bytes than asked, so the loop advances by what was written. EINTR is
// retried. A return of 0 is reported as ENOSPC.
bool PendingFile::Write(const void* data, size_t size, std::string& error)
{
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0)
  {
    const ssize_t written = ::write(mDescriptor, bytes, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
    {
      error = "cannot write " + mFinalPath + ": " + Reason(written < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool PendingFile::Commit(std::string& error)
{
  // Data reaches the disk before the rename, so the final name never points at content that has
  // not been flushed.
  if (::fsync(mDescriptor) != 0)
  {
    error = "cannot write " + mFinalPath + ": " + Reason(errno);
    return false;
  }
  const int descriptor = mDescriptor;
  // The descriptor is cleared before close, so the destructor cannot close it a second time even
  // when close fails.
  mDescriptor = -1;
  if (::close(descriptor) != 0)
  {
    error = "cannot write " + mFinalPath + ": " + Reason(errno);
    return false;
  }
  // rename replaces an existing final file in one step. Readers see either the old content or the
  // new.
  if (::rename(mTemporaryPath.c_str(), mFinalPath.c_str()) != 0)
  {
    error = "cannot replace " + mFinalPath + ": " + Reason(errno);
    return false;
  }
  mCommitted = true;
  // The temporary name no longer exists after the rename, so the signal handler must not unlink
  // it.
  Unregister(mRegistrySlot);
  mRegistrySlot = -1;
  // Make the new name last too (best effort: some file systems refuse to sync a folder).
  const int folder = ::open(FolderOf(mFinalPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0)
  {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}
