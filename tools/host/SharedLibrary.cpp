/*
 * Loads a library by UTF-8 path with the platform loader, looks up exports through the held
 * handle, and unloads it on destruction; Symbol returns null until a load has succeeded.
 */
#include "tools/host/SharedLibrary.h"

#ifdef _WIN32
#include <windows.h>

#include <system_error>

#include "platform/os/Utf8Path.h"
#else
#include <dlfcn.h>
#endif

#ifdef _WIN32
bool SharedLibrary::Load(const std::string& path, std::string& error)
{
  HMODULE module = LoadLibraryW(PathFromUtf8(path).c_str());
  if (!module)
  {
    error = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
  }
  mHandle = module;
  return true;
}

void* SharedLibrary::Symbol(const char* name) const
{
  return mHandle ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(mHandle), name)) : nullptr;
}

SharedLibrary::~SharedLibrary()
{
  if (mHandle)
    FreeLibrary(static_cast<HMODULE>(mHandle));
}
#else
bool SharedLibrary::Load(const std::string& path, std::string& error)
{
  // RTLD_NOW makes unresolved dependencies fail the load itself rather than a later call;
  // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded after it.
  mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!mHandle)
  {
    const char* reason = dlerror();
    error = reason ? reason : "unknown error";
    return false;
  }
  return true;
}

void* SharedLibrary::Symbol(const char* name) const { return mHandle ? dlsym(mHandle, name) : nullptr; }

SharedLibrary::~SharedLibrary()
{
  if (mHandle)
    dlclose(mHandle);
}
#endif
