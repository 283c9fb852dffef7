#include "ui/SettingsFiles.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/UserFolders.h"

namespace
{
std::string SettingsFilePath(const char* fileName)
{
  const std::string folder = GetUserSettingsFolder(kSettingsFolderName);
  if (folder.empty())
    return {};
  struct stat status;
  if (stat(folder.c_str(), &status) != 0)
  {
    // A fresh account may not have its settings base yet; create it and then the folder,
    // private to the user whatever the host's umask (chmod, since mkdir applies the umask).
    const std::string base = folder.substr(0, folder.rfind('/'));
    if (!base.empty() && stat(base.c_str(), &status) != 0 && mkdir(base.c_str(), 0700) == 0)
      chmod(base.c_str(), 0700);
    if (mkdir(folder.c_str(), 0700) != 0)
      return {};
    chmod(folder.c_str(), 0700);
  }
  return folder + "/" + fileName;
}
} // namespace

std::string GetPreferencesPath() { return SettingsFilePath("preferences.json"); }

std::string GetPresetsPath() { return SettingsFilePath("presets.json"); }

bool ReadSettingsFile(const std::string& path, nlohmann::json& document)
{
  if (path.empty())
    return false;
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return false;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  document = nlohmann::json::parse(text, nullptr, false, false);
  return !document.is_discarded();
}

void WriteSettingsFile(std::mutex& fileMutex, const std::string& path, const nlohmann::json& document)
{
  std::lock_guard<std::mutex> lock(fileMutex);
  if (path.empty())
    return;
  std::string text;
  try
  {
    text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  }
  catch (...)
  {
    return;
  }
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file)
      return;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file)
    {
      std::remove(temporary.c_str());
      return;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    std::remove(temporary.c_str());
}
