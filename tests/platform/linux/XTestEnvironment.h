#pragma once

#include <chrono>
#include <string>

// The environment of the tests that show the editor in X windows: an Xvfb server of their
// own, WebKit's DMA-BUF renderer off (faster and smaller under Xvfb; set for the tests only),
// and this process as the subreaper of everything it starts, so that WebKit's own child
// processes stay visible as our descendants after the helper exits.
namespace XTestEnvironment
{
// Empty when the environment is up; otherwise why not (the tests then skip).
const std::string& Problem();
// Waits until no process below this one is left (reaping what ends); true when none is.
bool WaitForNoDescendants(std::chrono::milliseconds timeout);
// The children of this process but the X server, running or not yet reaped, as "name (state)"
// each; nothing is reaped here ("" when none is left).
std::string ChildrenLeft();
std::string ArtifactsDir();
} // namespace XTestEnvironment
