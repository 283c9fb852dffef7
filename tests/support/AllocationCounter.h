#pragma once

#include <cstddef>

// Counts heap allocations made through operator new on the calling thread while a scope is
// open. The test executable replaces the global operator new and exports it (-rdynamic),
// so allocations made inside the loaded plug-in module are counted too.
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
