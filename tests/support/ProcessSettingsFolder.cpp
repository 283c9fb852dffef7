// Linked into every test program: the plug-in's settings folder ($XDG_CONFIG_HOME/
// BrenixDravelune) points into a temporary folder of the process's own from before main()
// until exit, so no test, and no host program a test starts, reads or writes the user's own
// settings. ScopedSettingsFolder gives single tests a fresh folder inside that.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
class ProcessSettingsFolder
{
public:
  ProcessSettingsFolder()
  {
    char pattern[] = "/tmp/dravelune-tests-XXXXXX";
    if (!mkdtemp(pattern))
    {
      // Without a folder of its own the run must not fall back on the user's.
      setenv("XDG_CONFIG_HOME", "/nonexistent/dravelune-tests", 1);
      return;
    }
    mRoot = pattern;
    setenv("XDG_CONFIG_HOME", (mRoot + "/config").c_str(), 1);
  }
  ~ProcessSettingsFolder()
  {
    // Forked test children leave it to their parent.
    if (mRoot.empty() || getpid() != mOwner)
      return;
    std::error_code ignored;
    std::filesystem::remove_all(mRoot, ignored);
  }

private:
  std::string mRoot;
  pid_t mOwner = getpid();
};

const ProcessSettingsFolder processSettingsFolder;
} // namespace
