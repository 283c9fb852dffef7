// dravelune-host: loads a VST3 bundle the way a host does and renders audio through it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/DemoSignals.h"
#include "tools/cli/ExitCodes.h"
#include "tools/cli/HostReport.h"
#include "tools/cli/Renderer.h"
#include "tools/cli/WavFile.h"
#include "tools/host/PluginInstance.h"
#include "tools/host/Vst3Module.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr double kDemoSeconds = 8.0;
constexpr double kDemoRate = 48000.0;
constexpr const char* kDemoOut = "dravelune-demo/ducked.wav";

int Fail(int code, const std::string& message)
{
  std::cerr << "dravelune-host: " << message << "\n";
  return code;
}

std::string DefaultBundle()
{
  std::error_code ec;
#ifdef DRAVELUNE_BUILT_BUNDLE
  if (std::filesystem::exists(DRAVELUNE_BUILT_BUNDLE, ec))
    return DRAVELUNE_BUILT_BUNDLE;
#endif
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.vst3/BrenixDravelune.vst3";
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

bool WriteAudio(const std::string& path, const AudioData& audio)
{
  std::string error;
  if (!WriteWavFile(path, audio, error))
  {
    std::cerr << "dravelune-host: " << error << "\n";
    return false;
  }
  std::cout << "Wrote:    " << std::filesystem::absolute(path).string() << " (" << audio.NumFrames() << " frames, "
            << audio.NumChannels() << " ch, " << audio.sampleRate << " Hz)\n";
  return true;
}

int LoadInput(const std::string& path, const char* role, AudioData& audio)
{
  std::string error;
  if (!ReadAudioFile(path, audio, error))
    return Fail(kExitAudioFile, error);
  if (audio.NumChannels() < 1 || audio.NumChannels() > 2)
    return Fail(kExitAudioFile, std::string(role) + " input " + path + " has " + std::to_string(audio.NumChannels()) +
                                    " channels; 1 or 2 are supported");
  return kExitOk;
}

// Preset by name: the plug-in lists its factory presets as a program list; a host selects
// one through the program-change parameter, on the controller.
int ApplyPreset(PluginInstance& instance, const std::string& name)
{
  const auto programs = instance.Programs();
  const auto program = instance.FindParameterWithFlag(ParameterInfo::kIsProgramChange);
  for (const ProgramEntry& entry : programs)
    if (entry.name == name && program)
    {
      const double normalized = program->stepCount > 0 ? static_cast<double>(entry.index) / program->stepCount : 0.0;
      if (instance.Controller()->setParamNormalized(program->id, normalized) != kResultOk)
        return Fail(kExitPluginRefused, "the plug-in refused preset \"" + name + "\"");
      std::cout << "Preset:   " << name << "\n";
      return kExitOk;
    }
  std::string known;
  for (const ProgramEntry& entry : programs)
    known += (known.empty() ? "" : ", ") + ("\"" + entry.name + "\"");
  return Fail(kExitUnknownPreset, "unknown preset \"" + name + "\"; presets: " + (known.empty() ? "none" : known));
}

// Parameters by title, values as the plug-in reads typed text. Set on the controller and
// sent with the first block, as a host does.
int ApplyParams(PluginInstance& instance, const CommandLine& cl, RenderRequest& request)
{
  for (const auto& [name, text] : cl.params)
  {
    const auto param = instance.FindParameter(name);
    if (!param || (param->flags & ParameterInfo::kIsProgramChange))
    {
      std::string known;
      for (const ParamEntry& entry : instance.Parameters())
        if (!(entry.flags & ParameterInfo::kIsProgramChange))
          known += (known.empty() ? "" : ", ") + ("\"" + entry.title + "\"");
      return Fail(kExitUnknownParameter, "unknown parameter \"" + name + "\"; parameters: " + known);
    }
    const auto normalized = instance.ParseParamText(param->id, text);
    if (!normalized)
      return Fail(kExitUnknownParameter, "parameter \"" + param->title + "\" does not take the value \"" + text + "\"");
    instance.Controller()->setParamNormalized(param->id, *normalized);
    request.firstBlockChanges.emplace_back(param->id, *normalized);
    std::cout << "Param:    " << param->title << " = " << instance.ParamText(param->id, *normalized)
              << (param->units.empty() ? "" : " " + param->units) << "\n";
  }
  return kExitOk;
}

int Run(int argc, const char* const* argv)
{
  std::string error;
  const auto parsed = ParseCommandLine(argc, argv, error);
  if (!parsed)
  {
    std::cerr << "dravelune-host: " << error << "\n" << UsageText("dravelune-host");
    return kExitUsage;
  }
  const CommandLine& cl = *parsed;
  if (cl.help)
  {
    std::cout << UsageText("dravelune-host");
    return kExitOk;
  }

  const std::string bundlePath = cl.bundle.empty() ? DefaultBundle() : cl.bundle;
  auto module = Vst3Module::Open(bundlePath, error);
  if (!module)
    return Fail(kExitBundle, error);
  PrintModuleReport(std::cout, *module);
  const auto classes = module->Classes();
  const Vst3ClassEntry* effect = Vst3Module::FindAudioEffect(classes);
  if (!effect)
    return Fail(kExitBundle, bundlePath + " offers no audio effect class");
  auto instance = PluginInstance::Create(*module, effect->cid, error);
  if (!instance)
    return Fail(kExitBundle, error);

  // Inputs: the given files, or the generated demo.
  const bool demo = cl.mainFile.empty();
  AudioData main, key;
  if (demo)
  {
    main = MakeDemoMusic(kDemoRate, kDemoSeconds);
    key = MakeDemoVoice(kDemoRate, kDemoSeconds);
  }
  else
  {
    if (const int code = LoadInput(cl.mainFile, "main", main))
      return code;
    if (!cl.sidechainFile.empty())
    {
      if (const int code = LoadInput(cl.sidechainFile, "sidechain", key))
        return code;
      if (key.sampleRate != main.sampleRate)
        return Fail(kExitRateMismatch, "sample rates differ: main " +
                                           std::to_string(static_cast<int>(main.sampleRate)) + " Hz, sidechain " +
                                           std::to_string(static_cast<int>(key.sampleRate)) + " Hz");
    }
  }
  const bool hasKey = demo || !cl.sidechainFile.empty();

  if (!instance->SetLayout(main.NumChannels(), hasKey ? key.NumChannels() : 0, main.NumChannels()))
    return Fail(kExitPluginRefused, "the plug-in refused " + std::to_string(main.NumChannels()) + " main, " +
                                        std::to_string(hasKey ? key.NumChannels() : 0) + " sidechain channels");
  PrintInstanceReport(std::cout, *instance);
  if (cl.infoOnly)
    return kExitOk;

  if (!cl.stateIn.empty())
  {
    std::vector<uint8_t> bytes;
    if (!ReadBytes(cl.stateIn, bytes))
      return Fail(kExitAudioFile, "cannot read state file " + cl.stateIn);
    if (!instance->SetState(bytes))
      return Fail(kExitPluginRefused, "the plug-in refused the state in " + cl.stateIn);
    std::cout << "State:    restored from " << cl.stateIn << "\n";
  }
  if (!cl.preset.empty())
    if (const int code = ApplyPreset(*instance, cl.preset))
      return code;
  RenderRequest request;
  if (const int code = ApplyParams(*instance, cl, request))
    return code;

  request.main = &main;
  request.sidechain = hasKey ? &key : nullptr;
  request.blockSize = cl.blockSize;
  request.compensateLatency = cl.compensateLatency || demo;
  RenderResult result;
  if (!RenderThrough(*instance, request, result, error))
    return Fail(kExitPluginRefused, error);
  std::cout << "Latency:  " << result.latency << " samples (" << 1000.0 * result.latency / main.sampleRate << " ms), "
            << (request.compensateLatency ? "compensated in the output" : "not compensated (--compensate-latency)")
            << "\n";

  const std::string outPath = cl.outFile.empty() ? kDemoOut : cl.outFile;
  std::error_code ec;
  const auto outDir = std::filesystem::path(outPath).parent_path();
  if (demo && !outDir.empty())
    std::filesystem::create_directories(outDir, ec);
  if (demo)
  {
    AudioData withVoice = result.output;
    for (auto& channel : withVoice.channels)
      for (size_t i = 0; i < channel.size() && i < key.channels[0].size(); ++i)
        channel[i] += key.channels[0][i];
    const auto beside = [&](const char* name) {
      return (outDir / name).string();
    };
    if (!WriteAudio(beside("demo-music.wav"), main) || !WriteAudio(beside("demo-voice.wav"), key) ||
        !WriteAudio(beside("ducked-with-voice.wav"), withVoice))
      return kExitAudioFile;
  }
  if (!WriteAudio(outPath, result.output))
    return kExitAudioFile;

  if (!cl.stateOut.empty())
  {
    std::vector<uint8_t> bytes;
    if (!instance->GetState(bytes))
      return Fail(kExitPluginRefused, "the plug-in gave no state");
    if (!WriteBytes(cl.stateOut, bytes))
      return Fail(kExitAudioFile, "cannot write state file " + cl.stateOut);
    std::cout << "State:    saved to " << std::filesystem::absolute(cl.stateOut).string() << "\n";
  }
  return kExitOk;
}
} // namespace

int main(int argc, char** argv)
{
  try
  {
    return Run(argc, argv);
  }
  catch (const std::exception& e)
  {
    return Fail(kExitPluginRefused, std::string("unexpected error: ") + e.what());
  }
}
