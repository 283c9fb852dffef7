#include "platform/os/UserFolders.h"

#include <windows.h>

#include <shlobj.h>

#include "platform/os/UserFoldersOverride.h"
#include "platform/os/Utf8Path.h"

std::string GetUserSettingsFolder(const std::string& name)
{
  if (const auto base = UserSettingsBaseOverride())
    return *base + "\\" + name;
  // Asked for as a wide path: the user's name in it may lie outside the ANSI code page.
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)) || !folder[0])
    return {};
  return Utf8FromPath(std::filesystem::path(folder)) + "\\" + name;
}
