// The interface IDs of the Linux run-loop interfaces. The SDK's own ID sources leave them
// out; each binary that speaks them (the module, a host) compiles this file once.
#include "pluginterfaces/gui/iplugview.h"

#if SMTG_OS_LINUX
namespace Steinberg::Linux
{
DEF_CLASS_IID(IEventHandler)
DEF_CLASS_IID(ITimerHandler)
DEF_CLASS_IID(IRunLoop)
} // namespace Steinberg::Linux
#endif
