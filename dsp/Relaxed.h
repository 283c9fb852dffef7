#pragma once

#include <atomic>

// A value that one thread writes and others read without ordering guarantees, such as a
// parameter cache or a meter. Relaxed atomic access keeps such reads and writes free of data
// races (and of torn doubles) at the cost of a plain load or store on common hardware.
template <typename T> class Relaxed
{
public:
  constexpr Relaxed(T value = T{}) noexcept : mValue(value) {}
  // Copies take the current value, as a plain field would.
  Relaxed(const Relaxed& other) noexcept : mValue(other.Get()) {}
  Relaxed& operator=(const Relaxed& other) noexcept { return *this = other.Get(); }

  operator T() const noexcept { return mValue.load(std::memory_order_relaxed); }
  T Get() const noexcept { return mValue.load(std::memory_order_relaxed); }
  Relaxed& operator=(T value) noexcept
  {
    mValue.store(value, std::memory_order_relaxed);
    return *this;
  }

private:
  std::atomic<T> mValue;
};
