#pragma once

#include <atomic>

// Counts global operator new calls made while a scope is open, to show that
// audio-thread code allocates nothing.
namespace allocation_counter
{
extern std::atomic<bool> gCounting;
extern std::atomic<long> gCount;
} // namespace allocation_counter

class AllocationScope
{
public:
  AllocationScope()
  {
    allocation_counter::gCount = 0;
    allocation_counter::gCounting = true;
  }
  ~AllocationScope() { allocation_counter::gCounting = false; }
  long Count() const { return allocation_counter::gCount.load(); }
};
