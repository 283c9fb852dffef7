#pragma once

#include <cstddef>
#include <memory>
#include <string>

// File operations that keep the user's files whole. What depends on the operating system is
// in FileSafetyPosix.cpp and FileSafetyWindows.cpp.

// Call once at start: a write beyond the file-size limit then fails as an error instead of
// ending the program, and an interrupted program removes its temporary files.
void PrepareFileSafety();

// True when both paths name one existing file: the same device and inode, whatever the
// path (links, "..", another spelling).
bool IsSameFile(const std::string& a, const std::string& b);

// A new version of a file, written under a temporary name in the same folder and moved into
// place only by Commit. Until then, and whenever writing fails, the file at the final path
// (if any) is untouched; the temporary file is removed when the object goes away uncommitted.
class PendingFile
{
public:
  // Creates the temporary file; null with a message naming the file when it cannot, or when
  // the final path is a folder or another kind of non-regular file (a device, a pipe). A
  // final path that is a symbolic link replaces the file the link points to.
  static std::unique_ptr<PendingFile> Create(const std::string& finalPath, std::string& error);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& FinalPath() const { return mFinalPath; }
  const std::string& TemporaryPath() const { return mTemporaryPath; }
  // The open temporary file as a C file descriptor, for writers that take one.
  int Descriptor() const { return mDescriptor; }

  bool Write(const void* data, size_t size, std::string& error);
  // Flushes the data to the disk, then renames the temporary file over the final path.
  bool Commit(std::string& error);

private:
  PendingFile() = default;

  std::string mFinalPath;
  std::string mTemporaryPath;
  int mDescriptor = -1;
  int mRegistrySlot = -1;
  bool mCommitted = false;
};
