/*
 * Tests a sealed memory file: `SealedFile::Create` is expected to return a close-on-exec
 * descriptor whose bytes read back exactly and that cannot be written, truncated or mapped for
 * writing. `SealedFile::Read` must refuse a page larger than its bound and any descriptor that is
 * not such a file, leaving the output string as it was.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/linux/SealedFile.h"

TEST(SealedFile, ThePageComesBackWholeAndNobodyCanChangeIt)
{
  // 3 << 20 is 3,145,728 bytes of 'x', plus a two-byte UTF-8 character, so both size and non-ASCII
  // bytes must survive the round trip.
  const std::string page = "<html>é" + std::string(3 << 20, 'x') + "</html>\n";
  const int fd = SealedFile::Create(page);
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  std::string text;
  ASSERT_TRUE(SealedFile::Read(fd, page.size(), text));
  EXPECT_EQ(text, page);
  EXPECT_EQ(write(fd, "y", 1), -1);
  EXPECT_NE(ftruncate(fd, 10), 0);
  EXPECT_EQ(mmap(nullptr, page.size(), PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
  // One byte over the reader's bound: refused.
  text = "untouched";
  // The bound is exactly one byte short of the page's size.
  EXPECT_FALSE(SealedFile::Read(fd, page.size() - 1, text));
  EXPECT_EQ(text, "untouched");
  close(fd);
}

TEST(SealedFile, AnyOtherDescriptorIsRefused)
{
  std::string text = "untouched";
  // A memory file that is not sealed: its writer could still change or shrink it.
  const int unsealed = memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(unsealed, 0);
  ASSERT_EQ(write(unsealed, "<html>", 6), 6);
  EXPECT_FALSE(SealedFile::Read(unsealed, 100, text));
  // Sealed against growing only.
  ASSERT_EQ(fcntl(unsealed, F_ADD_SEALS, F_SEAL_GROW), 0);
  EXPECT_FALSE(SealedFile::Read(unsealed, 100, text));
  close(unsealed);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_FALSE(SealedFile::Read(ends[0], 100, text));
  close(ends[0]);
  close(ends[1]);
  // An invalid descriptor is refused like the rest.
  EXPECT_FALSE(SealedFile::Read(-1, 100, text));
  EXPECT_EQ(text, "untouched");
}
