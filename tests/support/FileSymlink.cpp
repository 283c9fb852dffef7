/*
 * Creates a symbolic link to a file and reports success: CreateSymbolicLinkW with unprivileged
 * creation on Windows, otherwise the error_code form of create_symlink.
 */
#include "TestEnvironment.h"

#ifdef _WIN32
#include <windows.h>
#endif

bool CreateFileSymlink(const std::filesystem::path& target, const std::filesystem::path& link)
{
#ifdef _WIN32
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
#else
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  return !error;
#endif
}
