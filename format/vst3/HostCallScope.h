#pragma once

#include <utility>

#include "format/vst3/HostCallGuard.h"

// Marks, on the calling thread, that the host is inside a call into the component or the
// controller. Hosts may hold locks of their own while they call in (Ardour holds the
// plug-in's process lock while it loads a preset, and waits for that same lock when told to
// re-read the parameters), so nothing may call the host back from inside such a call: what
// the plug-in would tell the host then waits for the next moment on the UI thread outside
// one (see HostCallbacks).
class HostCallScope
{
public:
  HostCallScope() { ++tDepth; }
  ~HostCallScope() { --tDepth; }
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;

  static bool Inside() { return tDepth > 0; }

private:
  static inline thread_local int tDepth = 0;
};

// One host entry into the component or the controller: marked as such, and no exception
// leaves it (see GuardHostCall).
template <typename Result, typename Body> Result GuardHostEntry(Result onFailure, Body&& body) noexcept
{
  const HostCallScope scope;
  return GuardHostCall(onFailure, std::forward<Body>(body));
}
