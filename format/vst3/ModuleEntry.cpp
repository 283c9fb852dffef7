#include "format/vst3/ModuleEntry.h"

#include <atomic>

namespace
{
// Hosts may pair entry and exit more than once per load; only the balance matters.
std::atomic<int> gEntryCount{0};

bool Enter()
{
  ++gEntryCount;
  return true;
}

// False when there was no matching entry.
bool Leave()
{
  int count = gEntryCount.load();
  while (count > 0 && !gEntryCount.compare_exchange_weak(count, count - 1))
  {}
  return count > 0;
}
} // namespace

#if SMTG_OS_WINDOWS
extern "C" SMTG_EXPORT_SYMBOL bool InitDll() { return Enter(); }

extern "C" SMTG_EXPORT_SYMBOL bool ExitDll() { return Leave(); }
#else
extern "C" SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) { return Enter(); }

extern "C" SMTG_EXPORT_SYMBOL bool ModuleExit() { return Leave(); }
#endif
