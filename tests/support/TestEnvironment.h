#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

// Portable stand-ins for mkdtemp and setenv/unsetenv, so the tests build for Linux and
// Windows alike.

// A new, empty folder under the system's temporary folder, named `prefix` plus a random part.
inline std::filesystem::path MakeTemporaryFolder(const std::string& prefix)
{
  namespace fs = std::filesystem;
  std::random_device device;
  std::mt19937_64 random(device());
  const fs::path base = fs::temp_directory_path();
  for (;;)
  {
    const fs::path folder = base / (prefix + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(folder, ec))
      return folder;
    if (ec)
      throw fs::filesystem_error("cannot create a temporary folder", folder, ec);
  }
}

// The variable's value as UTF-8, if it is set.
inline std::optional<std::string> GetEnvironment(const char* name)
{
#ifdef _WIN32
  const std::u8string wideName(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(std::filesystem::path(wideName).c_str());
  if (!value)
    return std::nullopt;
  const std::u8string text = std::filesystem::path(value).u8string();
  return std::string(text.begin(), text.end());
#else
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

// Values are UTF-8 (wide on Windows, where the narrow environment is in the ANSI code page).
inline void SetEnvironment(const char* name, const std::string& value)
{
#ifdef _WIN32
  const std::u8string wideName(name, name + std::char_traits<char>::length(name));
  const std::u8string wideValue(value.begin(), value.end());
  _wputenv_s(std::filesystem::path(wideName).c_str(), std::filesystem::path(wideValue).c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnvironment(const char* name)
{
#ifdef _WIN32
  SetEnvironment(name, ""); // an empty value removes the variable
#else
  unsetenv(name);
#endif
}

// A symbolic link to a file. MinGW's std::filesystem::create_symlink is not implemented, so
// Windows calls the system directly (unprivileged links need developer mode; Wine has them).
// (FileSymlink.cpp, which keeps windows.h and its macros out of the tests.)
bool CreateFileSymlink(const std::filesystem::path& target, const std::filesystem::path& link);

// The variable that moves the plug-in's settings base ($XDG_CONFIG_HOME on Linux; on Windows
// the platform layer's test variable, which a loaded module and child processes see too).
#ifdef _WIN32
inline constexpr const char* kSettingsBaseVariable = "DRAVELUNE_TEST_SETTINGS_BASE";
#else
inline constexpr const char* kSettingsBaseVariable = "XDG_CONFIG_HOME";
#endif
