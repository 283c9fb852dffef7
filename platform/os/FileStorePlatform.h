#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The few file operations FileStore.cpp builds on, one implementation per platform
// (FileStorePosix.cpp, FileStoreWindows.cpp). Paths are UTF-8. Internal to platform/os.
namespace file_store_platform
{
// Creates a file that did not exist before, for writing, readable by the owner only, never
// through a link. `exists` tells a name already taken from other failures.
bool CreateNewFile(const std::string& path, std::intptr_t& handle, bool& exists, std::string& error);

// Writes all bytes, flushes them to disk and closes the handle (also on failure).
bool WriteSyncClose(std::intptr_t handle, std::string_view bytes, std::string& error);

// Renames over an existing file in one step (the target, if a link, is replaced, not followed).
bool RenameReplacing(const std::string& from, const std::string& to, std::string& error);

bool RemoveFile(const std::string& path);

// A regular file itself, not a link to one, a folder or a device.
bool IsPlainFile(const std::string& path);

// Makes a rename or a new name in the folder durable where the platform needs that.
void SyncFolder(const std::string& folder);

// Unpredictable bits for temporary names; never throws.
std::uint64_t RandomBits();

// The current UTC time as YYYYMMDDTHHMMSSZ.
std::string UtcStamp();
} // namespace file_store_platform
