#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

// Points the plug-in's settings folder ($XDG_CONFIG_HOME/BrenixDravelune) at a fresh
// temporary folder for the object's lifetime, so tests never read or write the user's own
// files. Declare it before any plug-in object: the constructor reads the preferences.
class ScopedSettingsFolder
{
public:
  ScopedSettingsFolder()
  {
    char pattern[] = "/tmp/dravelune-settings-XXXXXX";
    mRoot = mkdtemp(pattern);
    mPreviousConfig = Get("XDG_CONFIG_HOME");
    mPreviousHome = Get("HOME");
    setenv("XDG_CONFIG_HOME", (mRoot / "config").c_str(), 1);
  }
  ~ScopedSettingsFolder()
  {
    Restore("XDG_CONFIG_HOME", mPreviousConfig);
    Restore("HOME", mPreviousHome);
    std::error_code ignored;
    std::filesystem::remove_all(mRoot, ignored);
  }
  ScopedSettingsFolder(const ScopedSettingsFolder&) = delete;
  ScopedSettingsFolder& operator=(const ScopedSettingsFolder&) = delete;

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
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }

  std::filesystem::path mRoot;
  std::optional<std::string> mPreviousConfig;
  std::optional<std::string> mPreviousHome;
};
