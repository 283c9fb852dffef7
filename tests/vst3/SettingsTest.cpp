/*
 * Puts the settings folder into a series of broken states and checks that, in each one, a fresh
 * instance still builds, starts and processes a block of noise into finite output. Each case first
 * removes the folder's parent directory and then builds its own broken state, so the cases do not
 * stack. ScopedSettingsFolder supplies the folder locations used here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "BundleTestSupport.h"
#include "ScopedSettingsFolder.h"
#include "tools/host/BlockRunner.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace fs = std::filesystem;

// No state of the settings folder may keep a host from making the plug-in or running it.
TEST(Vst3Settings, DamagedSettingsFilesNeverStopTheModule)
{
  const ScopedSettingsFolder settings;
  // 100000 opening brackets and 100000 matching closing ones: brackets that balance but nest to an
  // extreme depth.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case
  {
    const char* what;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"preferences.json is a folder",
       [&] {
         fs::create_directories(settings.File("preferences.json"));
       }},
      {"presets.json is a folder",
       [&] {
         fs::create_directories(settings.File("presets.json"));
       }},
      {"preferences.json nested 100000 deep",
       [&] {
         settings.Write("preferences.json", deep);
       }},
#ifndef _WIN32
      {"preferences.json is a pipe",
       [&] {
         fs::create_directories(settings.Folder());
         // A named pipe with no writer sits where the JSON file belongs.
         ASSERT_EQ(mkfifo(settings.File("preferences.json").c_str(), 0600), 0);
       }},
#endif
      {"settings folder is a file",
       [&] {
         fs::create_directories(settings.Folder().parent_path());
         // Creates a regular file at the path where the settings folder should be.
         std::ofstream(settings.Folder()) << "x";
       }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Removing the parent clears the folder and whatever the previous case created.
    fs::remove_all(settings.Folder().parent_path());
    c.prepare();
    auto instance = NewInstance();
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->SetLayout(2, 2, 2));
    ASSERT_TRUE(instance->Start(48000.0, 256, false));
    BlockRunner runner(256, 2, 2, 2, false);
    uint32_t seed = 7;
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 256; ++i)
      {
        runner.SetInput(BlockRunner::kMainBus, ch, i, NoiseSample(seed));
        runner.SetInput(BlockRunner::kSidechainBus, ch, i, NoiseSample(seed));
      }
    EXPECT_EQ(runner.Process(instance->Processor(), 256), kResultOk);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(std::isfinite(runner.Output(ch, i)));
    instance->Stop();
  }
}
