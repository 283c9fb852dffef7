#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Storage that starts on a cache line. The engine's loops move 32-byte vectors; from the
// default 16-byte alignment every other one straddles two lines, which costs the transforms
// and the per-bin passes a tenth of their time.
template <class T> struct CacheLineAllocator
{
  using value_type = T;
  static constexpr std::size_t kAlignment = 64;

  CacheLineAllocator() = default;
  template <class U> CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kAlignment})); }
  void deallocate(T* p, std::size_t n) noexcept { ::operator delete (p, n * sizeof(T), std::align_val_t{kAlignment}); }

  template <class U> bool operator==(const CacheLineAllocator<U>&) const noexcept { return true; }
};

using AlignedDoubles = std::vector<double, CacheLineAllocator<double>>;

// Rounds a count of doubles up to whole cache lines, for laying out arrays one after another.
constexpr std::size_t WholeCacheLines(std::size_t doubles)
{
  constexpr std::size_t kPerLine = CacheLineAllocator<double>::kAlignment / sizeof(double);
  return (doubles + kPerLine - 1) / kPerLine * kPerLine;
}
