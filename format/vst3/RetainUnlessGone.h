#pragma once

#include <atomic>

#include "pluginterfaces/base/ftypes.h"

// One more reference on an object whose count this is, unless its last one has gone already
// (it is being destroyed, and must not be brought back). Any thread.
inline bool RetainUnlessGone(std::atomic<Steinberg::uint32>& refCount)
{
  Steinberg::uint32 count = refCount.load();
  while (count > 0 && !refCount.compare_exchange_weak(count, count + 1))
  {}
  return count > 0;
}
