/*
 * Keeps one process-wide test base folder behind a mutex, so threads can set and read it. Setting
 * an empty string reads back as no override.
 */
#include "platform/os/UserFoldersOverride.h"

#include <mutex>

#include "platform/os/UserFolders.h"

namespace
{
std::mutex gOverrideMutex;
std::string gOverride;
} // namespace

void OverrideUserSettingsBaseForTests(const std::string& base)
{
  std::lock_guard<std::mutex> lock(gOverrideMutex);
  gOverride = base;
}

std::optional<std::string> UserSettingsBaseOverride()
{
  std::lock_guard<std::mutex> lock(gOverrideMutex);
  return gOverride.empty() ? std::nullopt : std::optional<std::string>(gOverride);
}
