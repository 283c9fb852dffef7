#pragma once

#include "pluginterfaces/base/fplatform.h"

// Entry points a VST3 host resolves by name: ModuleEntry/ModuleExit on Linux, InitDll/ExitDll
// on Windows. Each pair is exported only on its own platform.
extern "C"
{
#if SMTG_OS_WINDOWS
  SMTG_EXPORT_SYMBOL bool InitDll();
  SMTG_EXPORT_SYMBOL bool ExitDll();
#else
  SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle);
  SMTG_EXPORT_SYMBOL bool ModuleExit();
#endif
}
