#include "platform/os/FileStore.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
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

// Unpredictable enough that names planted ahead of time rarely meet it; the exclusive
// creation settles any meeting.
std::string RandomSuffix()
{
  static std::atomic<unsigned> counter{0};
  std::uint64_t bits = RandomBits() ^ counter.fetch_add(1);
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 10; ++i, bits /= 36)
    suffix += digits[bits % 36];
  return suffix;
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
    temporary = folder + "/" + NameOf(path) + ".tmp-" + RandomSuffix();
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
