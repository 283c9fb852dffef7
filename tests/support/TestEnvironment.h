#pragma once

#include <cstdlib>
#include <filesystem>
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

inline void SetEnvironment(const char* name, const std::string& value)
{
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnvironment(const char* name)
{
#ifdef _WIN32
  _putenv_s(name, ""); // an empty value removes the variable
#else
  unsetenv(name);
#endif
}
