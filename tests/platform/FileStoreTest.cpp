/*
 * Tests the file store calls. ReadWholeFile must tell a missing file from an unreadable or
 * oversize one. ReplaceFile must write whole owner-only files and must replace a link instead of
 * writing through it. WriteBackupFile must keep only the newest copies. FileLock must exclude
 * other holders, and stale temporary-file cleanup must touch nothing but exact matches. Each test
 * gets a fresh temporary folder that the fixture removes afterwards, so Entries() counts only what
 * that test created.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <vector>

#include <gtest/gtest.h>

#include "ReadOnlyFile.h"
#include "TestEnvironment.h"
#include "platform/os/FileStore.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
class FileStore : public ::testing::Test
{
protected:
  // Each fixture instance creates its own folder and the destructor deletes it with everything
  // inside, so tests never see one another's files.
  FileStore() : folder(MakeTemporaryFolder("dravelune-filestore-")) {}
  ~FileStore() override { fs::remove_all(folder); }

  std::string Path(const std::string& name) const { return (folder / name).string(); }
  static std::string Read(const fs::path& path)
  {
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from parsing as a function
    // declaration.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  // Counts only the folder's direct children, which is how the tests show that no temporary or
  // backup file is left over.
  std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})); }

  fs::path folder;
};
} // namespace

TEST_F(FileStore, ReadTellsAMissingFileFromOneThatCannotBeRead)
{
  EXPECT_EQ(ReadWholeFile(Path("none"), 100).status, FileReadResult::Status::Missing);
  fs::create_directory(Path("folder"));
  // A folder exists but cannot be read as a file, so it is Failed rather than Missing.
  EXPECT_EQ(ReadWholeFile(Path("folder"), 100).status, FileReadResult::Status::Failed);
  // A path below a folder that does not exist still counts as Missing.
  EXPECT_EQ(ReadWholeFile(Path("none/below"), 100).status, FileReadResult::Status::Missing);
  std::ofstream(Path("ten")) << "0123456789";
  const FileReadResult whole = ReadWholeFile(Path("ten"), 10);
  EXPECT_EQ(whole.status, FileReadResult::Status::Read);
  EXPECT_EQ(whole.bytes, "0123456789");
  // A limit of 9 for a 10-byte file fails with an error message instead of returning a truncated
  // read.
  const FileReadResult over = ReadWholeFile(Path("ten"), 9);
  EXPECT_EQ(over.status, FileReadResult::Status::Failed);
  EXPECT_FALSE(over.error.empty());
}

TEST_F(FileStore, ReplaceWritesAWholeOwnerOnlyFileAndNeverFollowsALink)
{
  std::string error;
  ASSERT_TRUE(ReplaceFile(Path("a.json"), "first", error)) << error;
  ASSERT_TRUE(ReplaceFile(Path("a.json"), "second", error)) << error;
  EXPECT_EQ(Read(Path("a.json")), "second");
  EXPECT_EQ(Entries(), 1u) << "no temporary file is left";
#ifndef _WIN32
  struct stat status;
  ASSERT_EQ(stat(Path("a.json").c_str(), &status), 0);
  // Masking with 0777 compares only the permission bits, which must be owner read and write.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
#endif

  std::ofstream(Path("victim")) << "victim";
  ASSERT_TRUE(CreateFileSymlink(Path("victim"), Path("link.json")));
  // Replacing through a link swaps the link itself for a regular file, and the file it pointed to
  // keeps its contents.
  ASSERT_TRUE(ReplaceFile(Path("link.json"), "new", error)) << error;
  EXPECT_EQ(Read(Path("victim")), "victim");
  EXPECT_FALSE(fs::is_symlink(Path("link.json")));
  EXPECT_EQ(Read(Path("link.json")), "new");

  fs::create_directory(Path("folder.json"));
  EXPECT_FALSE(ReplaceFile(Path("folder.json"), "x", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(ReplaceFile(Path("missing/a.json"), "x", error));
  // The four entries are a.json, victim, link.json and folder.json, so neither failed replace
  // added anything.
  EXPECT_EQ(Entries(), 4u) << "a failed replace leaves nothing behind";
}

TEST_F(FileStore, BackupsNeverReplaceAnythingAndTheNewestAreKept)
{
  std::string error;
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i)
  {
    // With a keep count of 3, five backups leave the last three, and each name starts with
    // "p.json.bak-".
    names.push_back(WriteBackupFile(Path("p.json"), "copy " + std::to_string(i), 3, error));
    ASSERT_FALSE(names.back().empty()) << error;
    EXPECT_EQ(names.back().rfind("p.json.bak-", 0), 0u);
  }
  for (int i = 0; i < 2; ++i)
    EXPECT_FALSE(fs::exists(folder / names[i])) << names[i];
  for (int i = 2; i < 5; ++i)
    EXPECT_EQ(Read(folder / names[i]), "copy " + std::to_string(i)) << names[i];
  error.clear();
  // A backup into a missing folder returns an empty name and sets the error.
  EXPECT_TRUE(WriteBackupFile(Path("missing/p.json"), "x", 3, error).empty());
  EXPECT_FALSE(error.empty());
}

TEST_F(FileStore, ALockExcludesOtherHoldersInThisProcessToo)
{
  const std::string lockPath = Path("p.json.lock");
  {
    const FileLock first(lockPath, 1s);
    ASSERT_TRUE(first.Held()) << first.Error();
    // A second lock on the same path in the same process times out after 20 ms and reports Busy
    // rather than a plain failure.
    const FileLock second(lockPath, 20ms);
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(second.Busy());
  }
  // Leaving the scope above destroyed the first lock, so a new one is granted.
  const FileLock again(lockPath, 20ms);
  EXPECT_TRUE(again.Held()) << "released with its holder";
  ASSERT_TRUE(CreateFileSymlink(Path("elsewhere"), Path("link.lock")));
  // The lock path is a link to a missing file; the lock is refused without Busy, and the target
  // must never be created.
  const FileLock planted(Path("link.lock"), 20ms);
#ifndef _WIN32
  // Wine shows a link to a missing file as no file at all, so the lock is made in its place
  // there; what matters, that the link's target is never created, holds everywhere.
  EXPECT_FALSE(planted.Held());
  EXPECT_FALSE(planted.Busy());
#endif
  EXPECT_FALSE(fs::exists(Path("elsewhere")));
}

// A lock file the user may read but not write (made by another account, or copied with its
// permissions) still locks: a lock needs no write access.
TEST_F(FileStore, ALockFileThatCanOnlyBeReadStillLocks)
{
  const std::string lockPath = Path("p.json.lock");
  const ReadOnlyFile readOnly(lockPath);
  const WithoutWriteOverride asAUser;
  // If this account can write the file despite its permissions, nothing can be shown: the test
  // skips under Windows and fails elsewhere.
  if (readOnly.Writable())
  {
#ifdef _WIN32
    GTEST_SKIP() << "this account writes read-only files anyway (Wine run as root): nothing to show here";
#else
    FAIL() << "the lock file is writable to this test although it has no write permission";
#endif
  }
  const FileLock first(lockPath, 1s);
  ASSERT_TRUE(first.Held()) << first.Error();
  const FileLock second(lockPath, 20ms);
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(second.Busy()) << second.Error();
}

// What a writer that died inside ReplaceFile leaves is its temporary file; only files of
// exactly that name go, never a link (nor what it points to), a folder or a look-alike.
TEST_F(FileStore, StaleTemporaryFilesGoAndNothingThatMerelyLooksLikeOne)
{
  std::ofstream(Path("victim")) << "victim";
  std::string error;
  ASSERT_TRUE(ReplaceFile(Path("p.json"), "kept", error)) << error;
  EXPECT_FALSE(HasTemporaryFiles(Path("p.json")));
  EXPECT_EQ(RemoveStaleTemporaryFiles(Path("p.json")), 0);

  // Names of exactly "p.json.tmp-" plus ten lowercase letters or digits count as stale. The kept
  // names differ by length, case, a hyphen, an empty suffix, a different prefix or the backup
  // form.
  const char* const stale[] = {"p.json.tmp-0123456789", "p.json.tmp-abcdefghij", "p.json.tmp-zzzzzzzzzz"};
  const char* const kept[] = {"p.json.tmp-012345678",  "p.json.tmp-0123456789a",
                              "p.json.tmp-ABCDEFGHIK", "p.json.tmp-01234-6789",
                              "p.json.tmp-",           "p.json.tmp",
                              "q.json.tmp-0123456789", "xp.json.tmp-0123456789",
                              "p.json.bak-0123456789"};
  for (const char* name : stale)
    std::ofstream(Path(name)) << "partial";
  for (const char* name : kept)
    std::ofstream(Path(name)) << "someone else's";
  // A folder and a link with stale-looking names must both survive.
  fs::create_directory(Path("p.json.tmp-folder0000"));
  EXPECT_TRUE(CreateFileSymlink(Path("victim"), Path("p.json.tmp-link000000")));

  EXPECT_TRUE(HasTemporaryFiles(Path("p.json")));
  // The count of 3 covers only the three stale files.
  EXPECT_EQ(RemoveStaleTemporaryFiles(Path("p.json")), 3);
  EXPECT_FALSE(HasTemporaryFiles(Path("p.json")));
  for (const char* name : stale)
    EXPECT_FALSE(fs::exists(Path(name))) << name;
  for (const char* name : kept)
    EXPECT_EQ(Read(Path(name)), "someone else's") << name;
  EXPECT_TRUE(fs::is_directory(Path("p.json.tmp-folder0000")));
  EXPECT_EQ(Read(Path("victim")), "victim");
#ifndef _WIN32
  // Wine shows a link as the file it points to; what matters there, the target, holds above.
  EXPECT_TRUE(fs::is_symlink(Path("p.json.tmp-link000000")));
#endif
  EXPECT_EQ(Read(Path("p.json")), "kept");
  // A path in a missing folder removes nothing and returns 0.
  EXPECT_EQ(RemoveStaleTemporaryFiles(Path("missing/p.json")), 0);
}
