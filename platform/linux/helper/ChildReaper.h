#pragma once

#include <chrono>
#include <sys/types.h>
#include <vector>

// Every process the editor starts below the helper (WebKit's network and web processes, their
// sandbox and its D-Bus proxy) ends with it. As a child subreaper the helper adopts those that
// lose their parent; before it exits it ends and reaps them all, so none is left running, or as
// a zombie in a host that is itself a subreaper and would inherit them.
//
// The editor's processes are told from the user's by their session: WebKit starts its processes
// in the helper's session, and a program the helper starts for the user (the browser opened from
// the page) starts in a session of its own. Neither it nor anything it starts can come back into
// the helper's session (a process only ever keeps its session or makes a new one), so none of
// them is ever signalled, whatever sessions they make and however they come to the helper.
namespace ChildReaper
{
// Makes this process the reaper of its orphaned descendants; false when the system refuses.
bool AdoptOrphans();

// Asks every child of this process's session to end (SIGTERM), kills those still there after
// `termGrace` (SIGKILL) and reaps them all; children of other sessions that have ended are
// reaped too, and those still running are left to run. True when none of this session is left
// within termGrace + killGrace.
bool EndAll(std::chrono::milliseconds termGrace, std::chrono::milliseconds killGrace);

// The children of this process, running or ended, that are of other sessions: the user's
// programs, and those they left behind.
std::vector<pid_t> ChildrenOfOtherSessions();

// How long the helper's children get to end when asked, then to die when killed: together well
// within the time the plug-in gives the helper to quit. Short, since the sandbox's inner
// process (the init of its PID namespace) ignores SIGTERM and always needs killing.
inline constexpr auto kTermGrace = std::chrono::milliseconds(100);
inline constexpr auto kKillGrace = std::chrono::milliseconds(700);

// Adopts orphans from its construction on and ends every process of the editor when it goes out
// of scope: declared before anything that starts processes, it runs after those are gone.
class EndAllOnExit
{
public:
  EndAllOnExit();
  ~EndAllOnExit();
  EndAllOnExit(const EndAllOnExit&) = delete;
  EndAllOnExit& operator=(const EndAllOnExit&) = delete;
};
} // namespace ChildReaper
