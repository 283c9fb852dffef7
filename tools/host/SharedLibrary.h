#pragma once

#include <string>

// A dynamically loaded library: dlopen/dlsym on Linux, LoadLibraryW/GetProcAddress on
// Windows. Paths are UTF-8. Unloads on destruction; not copyable.
class SharedLibrary
{
public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // False with the system's reason in `error` when the library cannot be loaded.
  bool Load(const std::string& path, std::string& error);
  // The address of an exported function, or null.
  void* Symbol(const char* name) const;
  // The handle that Linux module entry points expect (the dlopen handle).
  void* Handle() const { return mHandle; }

private:
  void* mHandle = nullptr;
};
