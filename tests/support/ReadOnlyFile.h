#pragma once

#include <filesystem>
#include <fstream>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// A file made read-only (no write permission for anyone) for the object's lifetime, then
// writable again (a read-only file cannot be removed on Windows).
class ReadOnlyFile
{
public:
  explicit ReadOnlyFile(std::filesystem::path path) : mPath(std::move(path))
  {
    namespace fs = std::filesystem;
    std::ofstream(mPath, std::ios::app).close();
    fs::permissions(mPath, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  ~ReadOnlyFile()
  {
    std::error_code ignored;
    std::filesystem::permissions(mPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 ignored);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Whether this thread may open it for writing all the same.
  bool Writable() const { return std::ofstream(mPath, std::ios::app).is_open(); }

private:
  std::filesystem::path mPath;
};

// Root, or any process with CAP_DAC_OVERRIDE, opens every file for writing whatever its
// permission bits. For the object's lifetime the calling thread gives that right up, so that a
// read-only file is read-only to it as to any user: tests running as root (as in CI) still see
// what a user sees. Capabilities belong to each thread, so the process's other threads keep
// theirs. Nothing changes elsewhere (Windows, or a process without the capability).
class WithoutWriteOverride
{
public:
  WithoutWriteOverride()
  {
#ifdef __linux__
    mHeader.version = _LINUX_CAPABILITY_VERSION_3;
    mSaved = syscall(SYS_capget, &mHeader, mData) == 0;
    if (!mSaved)
      return;
    __user_cap_data_struct reduced[2] = {mData[0], mData[1]};
    reduced[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
    syscall(SYS_capset, &mHeader, reduced);
#endif
  }
  ~WithoutWriteOverride()
  {
#ifdef __linux__
    if (mSaved)
      syscall(SYS_capset, &mHeader, mData);
#endif
  }
  WithoutWriteOverride(const WithoutWriteOverride&) = delete;
  WithoutWriteOverride& operator=(const WithoutWriteOverride&) = delete;

private:
#ifdef __linux__
  __user_cap_header_struct mHeader{};
  __user_cap_data_struct mData[2]{};
  bool mSaved = false;
#endif
};
