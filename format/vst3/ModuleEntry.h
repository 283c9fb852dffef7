#pragma once

#include "pluginterfaces/base/fplatform.h"

// Entry points a Linux VST3 host resolves by name.
extern "C"
{
  SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle);
  SMTG_EXPORT_SYMBOL bool ModuleExit();
}
