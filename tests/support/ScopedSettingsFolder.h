#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "TestEnvironment.h"
#include "platform/os/Utf8Path.h"

// Points the plug-in's settings folder (<base>/BrenixDravelune) at a fresh temporary folder
// for the object's lifetime, so tests never read or write the user's own files. The base is
// set through kSettingsBaseVariable. Declare it before any plug-in object: the constructor
// reads the preferences.
class ScopedSettingsFolder
{
public:
  ScopedSettingsFolder()
  {
    mRoot = MakeTemporaryFolder("dravelune-settings-");
    mPreviousConfig = GetEnvironment(kSettingsBaseVariable);
    mPreviousHome = GetEnvironment("HOME");
    PointBaseAt(mRoot / "config");
  }
  ~ScopedSettingsFolder()
  {
    Restore(kSettingsBaseVariable, mPreviousConfig);
    Restore("HOME", mPreviousHome);
    std::error_code ignored;
    std::filesystem::remove_all(mRoot, ignored);
  }
  ScopedSettingsFolder(const ScopedSettingsFolder&) = delete;
  ScopedSettingsFolder& operator=(const ScopedSettingsFolder&) = delete;

  // Moves the base of the settings folder elsewhere (until the object ends).
  static void PointBaseAt(const std::filesystem::path& base)
  {
    SetEnvironment(kSettingsBaseVariable, Utf8FromPath(base));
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
