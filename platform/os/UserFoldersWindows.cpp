#include "platform/os/UserFolders.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdlib>

#include "platform/os/Utf8Path.h"

namespace
{
// The base as a wide path: the user's name in it may lie outside the ANSI code page.
std::filesystem::path SettingsBase()
{
  if (const wchar_t* base = _wgetenv(PathFromUtf8(kTestSettingsBaseVariable).c_str()); base && base[0])
    return base;
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
    return {};
  return folder;
}
} // namespace

std::string GetUserSettingsFolder(const std::string& name)
{
  const std::filesystem::path base = SettingsBase();
  if (base.empty())
    return {};
  return Utf8FromPath(base) + "\\" + name;
}
