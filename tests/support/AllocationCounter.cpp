/*
 * Replaces the global operator new and delete so that heap allocations on the calling thread are
 * counted while an AllocationScope is open. Every form of new goes through Allocate or
 * AllocateAligned, and each matching delete frees with the call that fits the allocation. Scopes
 * nest: each one saves the counting flag and the count it started from, and restores the flag when
 * it ends.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#ifdef _WIN32
#include <malloc.h>
#endif
#include <new>

namespace
{
// These are thread-local, so allocations made by other threads are never counted.
thread_local bool tCounting = false;
thread_local std::size_t tCount = 0;

void* Allocate(std::size_t size)
{
  if (tCounting)
    ++tCount;
  // A zero-size request takes 1 byte, so every call returns a distinct non-null block.
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align)
{
  if (tCounting)
    ++tCount;
  const auto alignment = static_cast<std::size_t>(align);
  // aligned_alloc needs a size that is a whole multiple of the alignment; for example, 10 bytes at
  // alignment 16 becomes 16.
  const std::size_t rounded = ((size ? size : 1) + alignment - 1) / alignment * alignment;
#ifdef _WIN32
  if (void* p = _aligned_malloc(rounded, alignment))
#else
  if (void* p = std::aligned_alloc(alignment, rounded))
#endif
    return p;
  throw std::bad_alloc();
}

// The MSVC run time frees aligned blocks with a function of their own.
void FreeAligned(void* p) noexcept
{
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}
} // namespace

AllocationScope::AllocationScope() : mStart(tCount), mWasCounting(tCounting) { tCounting = true; }

AllocationScope::~AllocationScope() { tCounting = mWasCounting; }

// This counts allocations since the scope opened, including those inside nested scopes.
std::size_t AllocationScope::Count() const { return tCount - mStart; }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The nothrow forms turn the bad_alloc from Allocate into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  try
  {
    return Allocate(size);
  }
  catch (...)
  {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
  try
  {
    return Allocate(size);
  }
  catch (...)
  {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }

// Plain blocks come from malloc and are freed with free; aligned blocks go through FreeAligned.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
