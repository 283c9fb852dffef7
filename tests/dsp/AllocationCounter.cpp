/*
 * Replaces the global operator new and delete, so that every allocation made while
 * allocation_counter::gCounting is set increments gCount, which AllocationScope then reads.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace allocation_counter
{
std::atomic<bool> gCounting{false};
std::atomic<long> gCount{0};
} // namespace allocation_counter

void* operator new(std::size_t size)
{
  if (allocation_counter::gCounting.load(std::memory_order_relaxed))
    allocation_counter::gCount.fetch_add(1, std::memory_order_relaxed);
  // A zero-size request asks malloc for one byte, since malloc(0) may return null; a null result
  // throws bad_alloc, as the standard operator new does.
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
