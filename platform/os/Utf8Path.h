#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Paths travel through the code as UTF-8 text. These turn them into file-system paths and
// back without the process code page: on Windows a path is wide, and a narrow std::string
// would be read in the ANSI code page, losing characters outside it.
inline std::filesystem::path PathFromUtf8(std::string_view text)
{
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path)
{
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
