#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "TestEnvironment.h"
#include "platform/os/UserFolders.h"
#include "platform/os/Utf8Path.h"

// Points the plug-in's settings folder (<base>/BrenixDravelune) at a fresh temporary folder
// for the object's lifetime, so tests never read or write the user's own files. The base is
// $XDG_CONFIG_HOME on Linux and the platform layer's test override on Windows. Declare it
// before any plug-in object: the constructor reads the preferences.
class ScopedSettingsFolder
{
public:
  ScopedSettingsFolder()
  {
    mRoot = MakeTemporaryFolder("dravelune-settings-");
    mPreviousConfig = Get("XDG_CONFIG_HOME");
    mPreviousHome = Get("HOME");
    PointBaseAt(mRoot / "config");
  }
  ~ScopedSettingsFolder()
  {
    OverrideUserSettingsBaseForTests("");
    Restore("XDG_CONFIG_HOME", mPreviousConfig);
    Restore("HOME", mPreviousHome);
    std::error_code ignored;
    std::filesystem::remove_all(mRoot, ignored);
  }
  ScopedSettingsFolder(const ScopedSettingsFolder&) = delete;
  ScopedSettingsFolder& operator=(const ScopedSettingsFolder&) = delete;

  // Moves the base of the settings folder elsewhere (until the object ends).
  static void PointBaseAt(const std::filesystem::path& base)
  {
#ifdef _WIN32
    OverrideUserSettingsBaseForTests(Utf8FromPath(base));
#else
    SetEnvironment("XDG_CONFIG_HOME", Utf8FromPath(base));
#endif
  }

  std::filesystem::path Folder() const { return mRoot / "config" / "BrenixDravelune"; }
  std::filesystem::path File(const std::string& name) const { return Folder() / name; }

  void Write(const std::string& name, const std::string& text) const
  {
    std::filesystem::create_directories(Folder());
    std::ofstream(File(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const
  {
    std::ifstream file(File(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

private:
  static std::optional<std::string> Get(const char* name)
  {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value)
  {
    if (value)
      SetEnvironment(name, *value);
    else
      UnsetEnvironment(name);
  }

  std::filesystem::path mRoot;
  std::optional<std::string> mPreviousConfig;
  std::optional<std::string> mPreviousHome;
};
