#pragma once

#include "TestEnvironment.h"
#include <gtest/gtest.h>
#include <sndfile.h>
#ifdef _WIN32
#include "RunProgram.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// dravelune-host run as a script would run it, in a temporary folder of its own (also its
// settings folder): exit codes, messages, and the files it leaves.
struct HostRun
{
  int exitCode = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    mDir = MakeTemporaryFolder(std::string("dravelune-cli-") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-");
    std::filesystem::create_directories(mDir / "work");
  }
  void TearDown() override { std::filesystem::remove_all(mDir); }

  // Inside the folder the program runs in.
  std::string PathOf(const std::string& name) const { return (mDir / "work" / name).string(); }
  std::string Quoted(const std::string& name) const { return "'" + PathOf(name) + "'"; }

  static std::string Slurp(const std::filesystem::path& path)
  {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // `shellPrefix` runs first in the same shell (a resource limit; POSIX only).
  HostRun Host(const std::string& args, bool withBundle = true, const std::string& shellPrefix = "") const
  {
    HostRun run;
#ifdef _WIN32
    // No shell: the arguments are split as a POSIX shell would split these simple lines.
    EXPECT_TRUE(shellPrefix.empty()) << "no shell on Windows";
    std::vector<std::string> arguments;
    if (withBundle)
      arguments = {"--bundle", DRAVELUNE_VST3_BUNDLE_PATH};
    for (std::string& word : SplitShellWords(args))
      arguments.push_back(std::move(word));
    SetEnvironment(kSettingsBaseVariable, (mDir / "config").string());
    run.exitCode = RunProgram(DRAVELUNE_HOST_EXE, arguments, PathOf(""), mDir / "stdout.txt", mDir / "stderr.txt");
#else
    const std::string command =
        "cd '" + PathOf("") + "' && " + shellPrefix + " XDG_CONFIG_HOME='" + (mDir / "config").string() + "' '" +
        DRAVELUNE_HOST_EXE + "' " + (withBundle ? std::string("--bundle '") + DRAVELUNE_VST3_BUNDLE_PATH + "' " : "") +
        args + " >'" + (mDir / "stdout.txt").string() + "' 2>'" + (mDir / "stderr.txt").string() + "'";
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = Slurp(mDir / "stdout.txt");
    run.err = Slurp(mDir / "stderr.txt");
#ifdef _WIN32
    // Standard output and error are text streams there: "\r\n" ends each line.
    for (std::string* text : {&run.out, &run.err})
      std::erase(*text, '\r');
#endif
    return run;
  }

#ifdef _WIN32
  // Words separated by spaces; '...' and "..." quote (no escapes inside single quotes).
  static std::vector<std::string> SplitShellWords(const std::string& line)
  {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (const char c : line)
    {
      if (quote)
      {
        if (c == quote)
          quote = 0;
        else
          word += c;
      }
      else if (c == '\'' || c == '"')
        quote = c, inWord = true;
      else if (c == ' ')
      {
        if (inWord)
          words.push_back(word);
        word.clear();
        inWord = false;
      }
      else
        word += c, inWord = true;
    }
    if (inWord)
      words.push_back(word);
    return words;
  }
#endif

  // Every name in the working folder, hidden ones included, folders with a trailing "/".
  std::set<std::string> Listing() const
  {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PathOf("")))
      names.insert(entry.path().lexically_relative(PathOf("")).generic_string() + (entry.is_directory() ? "/" : ""));
    return names;
  }

  // A WAV file of a decaying sine per channel.
  std::string WriteWav(const std::string& name, int channels, int rate, int frames) const
  {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::string path = PathOf(name);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
      for (int ch = 0; ch < channels; ++ch)
        samples[static_cast<size_t>(i * channels + ch)] =
            static_cast<float>(0.5 * std::sin(0.01 * (ch + 1) * i) * std::exp(-i / 20000.0));
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
  }

  // A float WAV written byte by byte, so that its header can lie: `declaredFrames` in the
  // data chunk, `frames` actually there.
  std::string WriteRawWav(const std::string& name, uint32_t rate, uint16_t channels, uint32_t declaredFrames,
                          uint32_t frames) const
  {
    std::string bytes;
    const auto u32 = [&](uint32_t v) {
      bytes.append(reinterpret_cast<const char*>(&v), 4);
    };
    const auto u16 = [&](uint16_t v) {
      bytes.append(reinterpret_cast<const char*>(&v), 2);
    };
    const uint32_t blockAlign = 4u * channels;
    bytes += "RIFF";
    u32(36 + declaredFrames * blockAlign);
    bytes += "WAVEfmt ";
    u32(16);
    u16(3);
    u16(channels);
    u32(rate);
    u32(rate * blockAlign);
    u16(static_cast<uint16_t>(blockAlign));
    u16(32);
    bytes += "data";
    u32(declaredFrames * blockAlign);
    for (uint32_t i = 0; i < frames * channels; ++i)
    {
      const float x = 0.1f * std::sin(0.01f * static_cast<float>(i));
      bytes.append(reinterpret_cast<const char*>(&x), 4);
    }
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
    return PathOf(name);
  }

  static bool ReadWav(const std::string& path, SF_INFO& info, std::vector<float>& samples)
  {
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
      return false;
    samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return true;
  }

  // A plug-in state: length-prefixed JSON text, then the host bypass integer.
  void WriteState(const std::string& name, const std::string& json) const
  {
    const auto length = static_cast<int32_t>(json.size());
    const int32_t bypass = 0;
    std::ofstream file(PathOf(name), std::ios::binary);
    file.write(reinterpret_cast<const char*>(&length), 4);
    file << json;
    file.write(reinterpret_cast<const char*>(&bypass), 4);
  }

  std::filesystem::path mDir;
};
