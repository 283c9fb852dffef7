#pragma once

#include <chrono>
#include <sys/types.h>

// Every process that starts below the helper (WebKit's network and web processes, their
// sandbox and its D-Bus proxy) ends with it. As a child subreaper the helper adopts those
// that lose their parent; before it exits it ends and reaps them all, so none is left running,
// or as a zombie in a host that is itself a subreaper and would inherit them.
namespace ChildReaper
{
// Makes this process the reaper of its orphaned descendants; false when the system refuses.
bool AdoptOrphans();

// Processes of this session are the user's (a browser opened from the page), not the
// editor's: they are left running.
void SpareSession(pid_t session);

// Asks every process below this one but the spared to end (SIGTERM), kills those still there
// after `termGrace` (SIGKILL) and reaps them all. True when none is left within termGrace +
// killGrace.
bool EndAll(std::chrono::milliseconds termGrace, std::chrono::milliseconds killGrace);

// How long the helper's children get to end when asked, then to die when killed: together well
// within the time the plug-in gives the helper to quit. Short, since the sandbox's inner
// process (the init of its PID namespace) ignores SIGTERM and always needs killing.
inline constexpr auto kTermGrace = std::chrono::milliseconds(100);
inline constexpr auto kKillGrace = std::chrono::milliseconds(700);

// Adopts orphans from its construction on and ends every process below when it goes out of
// scope: declared before anything that starts processes, it runs after those are gone.
class EndAllOnExit
{
public:
  EndAllOnExit();
  ~EndAllOnExit();
  EndAllOnExit(const EndAllOnExit&) = delete;
  EndAllOnExit& operator=(const EndAllOnExit&) = delete;
};
} // namespace ChildReaper
