#include "platform/os/UserFolders.h"

#include <cstdlib>

std::string GetUserSettingsFolder(const std::string& name)
{
#if defined(__APPLE__)
  // macOS: the user's Application Support folder. The settings layer creates the folder.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::string(home) + "/Library/Application Support/" + name;
  return {};
#else
  // Relative values are invalid by the XDG rules and would depend on the host's working folder.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
    return std::string(config) + "/" + name;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::string(home) + "/.config/" + name;
  return {};
#endif
}
