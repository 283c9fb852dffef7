#pragma once

#include "framework/PluginConfig.h"

class BrenixDravelune;

// Makes one plug-in object under the process-wide factory lock, so that no two constructors
// run at once. The lock is re-entrant for the thread that holds it. Exceptions from the
// constructor propagate after the memory and the lock are released.
BrenixDravelune* MakePluginObject(const InstanceInfo& info);
