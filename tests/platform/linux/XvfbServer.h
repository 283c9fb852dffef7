#pragma once

#include <string>
#include <sys/types.h>

// An Xvfb server of the test's own on a display number it picks itself (-displayfd), so
// tests never collide with other servers on the machine. DISPLAY is set for the test
// process and its children while the server runs.
class XvfbServer
{
public:
  ~XvfbServer() { Stop(); }
  // False with a reason when Xvfb is missing or does not come up.
  bool Start(std::string& error);
  void Stop();
  const std::string& Display() const { return mDisplay; }

private:
  pid_t mPid = -1;
  std::string mDisplay;
};
