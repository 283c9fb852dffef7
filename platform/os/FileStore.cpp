#include "platform/os/FileStore.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/os/FileStorePlatform.h"
#include "platform/os/Utf8Path.h"

using namespace file_store_platform;

namespace
{
namespace fs = std::filesystem;

std::size_t LastSeparator(const std::string& path)
{
#ifdef _WIN32
  return path.find_last_of("/\\");
#else
  return path.rfind('/');
#endif
}

std::string FolderOf(const std::string& path)
{
  const std::size_t slash = LastSeparator(path);
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
  const std::size_t slash = LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary names are "<name>.tmp-" and a random suffix of these digits.
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::string_view kSuffixDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kSuffixLength = 10;

// Unpredictable enough that names planted ahead of time rarely meet it; the exclusive
// creation settles any meeting.
std::string RandomSuffix()
{
  static std::atomic<unsigned> counter{0};
  std::uint64_t bits = RandomBits() ^ counter.fetch_add(1);
  std::string suffix;
  for (std::size_t i = 0; i < kSuffixLength; ++i, bits /= kSuffixDigits.size())
    suffix += kSuffixDigits[bits % kSuffixDigits.size()];
  return suffix;
}

std::string TemporaryPrefix(const std::string& path) { return NameOf(path).append(kTemporaryInfix); }

// Only names ReplaceFile itself gives: anything else that merely starts alike is not ours.
bool IsTemporaryName(const std::string& name, const std::string& prefix)
{
  if (name.size() != prefix.size() + kSuffixLength || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  return name.find_first_not_of(kSuffixDigits, prefix.size()) == std::string::npos;
}

// The regular files (not links) in the folder whose names start with prefix, in name order.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix)
{
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end; it.increment(ec))
  {
    const std::string name = Utf8FromPath(it->path().filename());
    std::error_code statusError;
    if (name.rfind(prefix, 0) == 0 && it->symlink_status(statusError).type() == fs::file_type::regular)
      names.push_back(name);
  }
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
    RemoveFile(folder + "/" + older[i]);
}
} // namespace

bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error)
{
  const std::string folder = FolderOf(path);
  std::string temporary;
  std::intptr_t handle = -1;
  bool exists = true;
  for (int attempt = 0; attempt < 100 && exists; ++attempt)
  {
    temporary = folder + "/" + TemporaryPrefix(path) + RandomSuffix();
    if (CreateNewFile(temporary, handle, exists, error))
      break;
  }
  if (handle == -1)
    return false;
  if (!WriteSyncClose(handle, bytes, error))
  {
    RemoveFile(temporary);
    return false;
  }
  if (!RenameReplacing(temporary, path, error))
  {
    RemoveFile(temporary);
    return false;
  }
  SyncFolder(folder);
  return true;
}

bool HasTemporaryFiles(const std::string& path)
{
  const std::string prefix = TemporaryPrefix(path);
  for (const std::string& name : FilesStartingWith(FolderOf(path), prefix))
    if (IsTemporaryName(name, prefix))
      return true;
  return false;
}

int RemoveStaleTemporaryFiles(const std::string& path)
{
  const std::string folder = FolderOf(path);
  const std::string prefix = TemporaryPrefix(path);
  int removed = 0;
  for (const std::string& name : FilesStartingWith(folder, prefix))
  {
    // Asked again by name, since on Windows the listing's own check sees through links.
    // Removing a name never follows it, so a link swapped in meanwhile only loses itself.
    const std::string temporary = folder + "/" + name;
    if (IsTemporaryName(name, prefix) && IsPlainFile(temporary) && RemoveFile(temporary))
      ++removed;
  }
  if (removed > 0)
    SyncFolder(folder);
  return removed;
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
    std::intptr_t handle = -1;
    bool exists = false;
    if (!CreateNewFile(backup, handle, exists, error))
    {
      if (exists)
        continue;
      return {};
    }
    if (!WriteSyncClose(handle, bytes, error))
    {
      RemoveFile(backup);
      return {};
    }
    SyncFolder(folder);
    PruneBackups(folder, prefix, keep, name);
    return name;
  }
  error = "no free backup name";
  return {};
}
