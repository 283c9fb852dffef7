/*
 * Appends the editor's WebView2 subfolder to the given folder, adding a backslash if needed; empty
 * input returns empty.
 */
#include "platform/windows/WebView2UserDataFolder.h"

std::string WebView2UserDataFolder(const std::string& localAppDataFolder)
{
  if (localAppDataFolder.empty())
    return {};
  std::string folder = localAppDataFolder;
  if (folder.back() != '\\' && folder.back() != '/')
    folder += '\\';
  return folder + "BrenixDravelune\\WebView2";
}
