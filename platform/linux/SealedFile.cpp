/*
 * Writes a text into a memory file and seals it, and reads one back only when its seals fix both
 * size and bytes; both loop over partial writes or reads and retry on EINTR.
 */
#include "platform/linux/SealedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
// What the reader relies on: the size and the bytes cannot change under it.
constexpr int kNeededSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

bool WriteAll(int fd, std::string_view text)
{
  size_t written = 0;
  while (written < text.size())
  {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    // A zero-byte write would never progress, so it fails like an error.
    if (n <= 0)
      return false;
    written += static_cast<size_t>(n);
  }
  return true;
}
} // namespace

namespace SealedFile
{
int Create(std::string_view text)
{
  const int fd = memfd_create("dravelune-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0)
    return -1;
  // F_SEAL_SEAL stops any further seals being added; on failure the descriptor is closed before
  // returning -1.
  if (!WriteAll(fd, text) || fcntl(fd, F_ADD_SEALS, kSeals) != 0)
  {
    close(fd);
    return -1;
  }
  return fd;
}

bool Read(int fd, std::size_t maxBytes, std::string& text)
{
  const int seals = fcntl(fd, F_GET_SEALS);
  struct stat info;
  // Seals are checked before the size is taken, so the size cannot change during the copy.
  if (seals < 0 || (seals & kNeededSeals) != kNeededSeals || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size < 0 || static_cast<std::size_t>(info.st_size) > maxBytes)
    return false;
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size())
  {
    // pread at an explicit offset leaves the file position alone, and reading into a local keeps
    // `text` untouched on failure.
    const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  text = std::move(bytes);
  return true;
}
} // namespace SealedFile
