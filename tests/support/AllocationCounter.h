#pragma once

#include <cstddef>

// Counts heap allocations made through operator new on the calling thread while a scope is
// open. The test executable replaces the global operator new and exports it (-rdynamic),
// so on Linux allocations made inside the loaded plug-in module are counted too. A Windows
// DLL binds its operator new inside itself and imports nothing from the program that loads
// it, so there the module's allocations are invisible (kCountsLoadedModules).
#ifdef _WIN32
inline constexpr bool kCountsLoadedModules = false;
#else
inline constexpr bool kCountsLoadedModules = true;
#endif

class AllocationScope
{
public:
  AllocationScope();
  ~AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;

  std::size_t Count() const;

private:
  std::size_t mStart;
  bool mWasCounting;
};
