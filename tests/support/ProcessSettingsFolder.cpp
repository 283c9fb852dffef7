// Linked into every test program: the plug-in's settings folder (<kSettingsBaseVariable>/
// BrenixDravelune) points into a temporary folder of the process's own from before main()
// until exit, so no test, and no host program a test starts, reads or writes the user's own
// settings. ScopedSettingsFolder gives single tests a fresh folder inside that.

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "TestEnvironment.h"
#ifndef _WIN32
#include <unistd.h>
#endif

namespace
{
namespace fs = std::filesystem;

void SetConfigHome(const std::string& value) { SetEnvironment(kSettingsBaseVariable, value); }

class ProcessSettingsFolder
{
public:
  ProcessSettingsFolder()
  {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    std::random_device device;
    for (int attempt = 0; attempt < 100 && mRoot.empty() && !base.empty(); ++attempt)
    {
      const fs::path folder = base / ("dravelune-tests-" + std::to_string(device()));
      if (fs::create_directory(folder, error))
        mRoot = folder;
    }
    // Without a folder of its own the run must not fall back on the user's.
    SetConfigHome(mRoot.empty() ? std::string("/nonexistent/dravelune-tests") : (mRoot / "config").string());
  }
  ~ProcessSettingsFolder()
  {
    if (mRoot.empty() || !IsOwner())
      return;
    std::error_code ignored;
    fs::remove_all(mRoot, ignored);
  }

private:
  // Forked test children leave the folder to their parent.
  bool IsOwner() const
  {
#ifdef _WIN32
    return true;
#else
    return getpid() == mOwner;
#endif
  }

  fs::path mRoot;
#ifndef _WIN32
  pid_t mOwner = getpid();
#endif
};

const ProcessSettingsFolder processSettingsFolder;
} // namespace
