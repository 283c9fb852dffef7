#include "format/vst3/ModuleEntry.h"

#include <atomic>

namespace
{
// Hosts may pair entry and exit more than once per load; only the balance matters.
std::atomic<int> gEntryCount{0};
} // namespace

extern "C" SMTG_EXPORT_SYMBOL bool ModuleEntry(void*)
{
  ++gEntryCount;
  return true;
}

extern "C" SMTG_EXPORT_SYMBOL bool ModuleExit()
{
  int count = gEntryCount.load();
  while (count > 0 && !gEntryCount.compare_exchange_weak(count, count - 1))
  {}
  return count > 0;
}
