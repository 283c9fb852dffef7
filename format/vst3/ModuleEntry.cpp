#include "format/vst3/ModuleEntry.h"

#include <atomic>
#include <chrono>

#include "format/vst3/HostUiTimer.h"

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

// After the last exit the host may unload the module: no UI-thread tick may still run in it,
// and GLib must have let go of every timer whose callbacks live here. A tick under way ends
// soon; one that waits for a lock of the exiting thread is not waited for longer than this.
extern "C" SMTG_EXPORT_SYMBOL bool ModuleExit()
{
  const bool left = Leave();
  if (left && gEntryCount.load() == 0)
    HostUiTimer::WaitUntilIdle(std::chrono::seconds(2));
  return left;
}
#endif
