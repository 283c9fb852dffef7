// dravelune-host: loads a VST3 bundle the way a host does and renders audio through it.

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/os/Utf8Path.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/cli/AudioFileReader.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/DemoSignals.h"
#include "tools/cli/ExitCodes.h"
#include "tools/cli/FileSafety.h"
#include "tools/cli/HostReport.h"
#include "tools/cli/ParamValueText.h"
#include "tools/cli/StateFile.h"
#include "tools/cli/WavFileWriter.h"
#include "tools/host/PluginInstance.h"
#include "tools/host/StreamRenderer.h"
#include "tools/host/Vst3Module.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
namespace fs = std::filesystem;

constexpr double kDemoSeconds = 8.0;
constexpr double kDemoRate = 48000.0;
// The demo writes these four files into the demo folder, paired by index with the contents array
// built in Run.
constexpr const char* kDemoFiles[] = {"demo-music.wav", "demo-voice.wav", "ducked.wav", "ducked-with-voice.wav"};

// Prints the message to stderr with the tool name in front and hands back the code, so callers can
// write return Fail(...) directly.
int Fail(int code, const std::string& message)
{
  std::cerr << "dravelune-host: " << message << "\n";
  return code;
}

// A build-time bundle path wins when it exists; otherwise the per-platform VST3 folder path is
// returned without checking that the bundle is there.
std::string DefaultBundle()
{
  std::error_code ec;
#ifdef DRAVELUNE_BUILT_BUNDLE
  if (fs::exists(DRAVELUNE_BUILT_BUNDLE, ec))
    return DRAVELUNE_BUILT_BUNDLE;
#endif
#ifdef _WIN32
  // Where Windows hosts look for VST3 bundles.
  const wchar_t* common = _wgetenv(L"COMMONPROGRAMFILES");
  // Falls back to the usual folder when the environment variable is unset.
  const fs::path base = common ? fs::path(common) : fs::path(L"C:\\Program Files\\Common Files");
  return Utf8FromPath(base / "VST3" / "BrenixDravelune.vst3");
#else
  const char* home = std::getenv("HOME");
  // Without HOME the path is relative to the current directory.
  return std::string(home ? home : ".") + "/.vst3/BrenixDravelune.vst3";
#endif
}

struct FileRole
{
  const char* option;
  std::string path;
};

// Two outputs on one file, existing or not.
bool SameOutput(const std::string& a, const std::string& b)
{
  std::error_code ecA, ecB;
  // weakly_canonical resolves the parts that exist and normalizes the rest, so two spellings of a
  // file not yet created still compare equal; a canonicalization error on either side leaves only
  // IsSameFile to decide.
  const fs::path canonicalA = fs::weakly_canonical(fs::absolute(a), ecA);
  const fs::path canonicalB = fs::weakly_canonical(fs::absolute(b), ecB);
  return IsSameFile(a, b) || (!ecA && !ecB && canonicalA == canonicalB);
}

// No output may be one of the inputs (by device and inode, whatever the spelling), and no
// two outputs one file. The state file alone may be read and then replaced.
int CheckFileRoles(const CommandLine& cl)
{
  const std::vector<FileRole> inputs = {
      {"--main", cl.mainFile}, {"--sidechain", cl.sidechainFile}, {"--state-in", cl.stateIn}};
  std::vector<FileRole> outputs = {{"--out", cl.outFile}, {"--state-out", cl.stateOut}};
  // Demo outputs join the list so that --out or --state-out cannot land on a demo file.
  if (cl.Demo())
    for (const char* name : kDemoFiles)
      outputs.push_back({"--demo", (fs::path(cl.demoFolder) / name).string()});
  for (const FileRole& out : outputs)
  {
    if (out.path.empty())
      continue;
    // The one allowed overlap is --state-out on --state-in, because the old state is read before
    // the new one is written.
    for (const FileRole& in : inputs)
      if (!in.path.empty() && IsSameFile(out.path, in.path) &&
          !(std::string(out.option) == "--state-out" && std::string(in.option) == "--state-in"))
        return Fail(kExitUsage, std::string(out.option) + " " + out.path + " is the same file as " + in.option + " " +
                                    in.path + ": writing it would destroy that input");
    // Each pair of outputs is compared twice, once from each side; the first match returns.
    for (const FileRole& other : outputs)
      if (&other != &out && !other.path.empty() && SameOutput(out.path, other.path))
        return Fail(kExitUsage, std::string(out.option) + " and " + other.option + " both name " + out.path);
  }
  return kExitOk;
}

int OpenInput(const std::string& path, const char* role, bool acceptTruncated, std::unique_ptr<AudioFileReader>& reader)
{
  std::string error, warning;
  // An open that yields a warning still succeeds; the warning only goes to stderr.
  reader = AudioFileReader::Open(path, role, acceptTruncated, error, warning);
  if (!reader)
    return Fail(kExitAudioFile, error);
  if (!warning.empty())
    std::cerr << "dravelune-host: warning: " << warning << "\n";
  // Files with more than two channels are refused here, before any layout is offered to the
  // plug-in.
  if (reader->NumChannels() > 2)
    return Fail(kExitAudioFile, std::string(role) + " " + path + " has " + std::to_string(reader->NumChannels()) +
                                    " channels; 1 or 2 are supported");
  return kExitOk;
}

void ReportWritten(const WavFileWriter& writer, int channels, double sampleRate)
{
  std::cout << "Wrote:    " << fs::absolute(writer.Path()).string() << " (" << writer.FramesWritten() << " frames, "
            << channels << " ch, " << sampleRate << " Hz, 32-bit float WAV)\n";
}

std::unique_ptr<WavFileWriter> CreateWriter(const std::string& path, int channels, double sampleRate,
                                            std::string& error)
{
  // The pending file is made first, and the WAV writer is built on it only if that works; error
  // carries whichever step failed.
  auto pending = PendingFile::Create(path, error);
  return pending ? WavFileWriter::Create(std::move(pending), channels, sampleRate, error) : nullptr;
}

bool WriteWhole(const std::string& path, const AudioData& audio, std::string& error)
{
  // Writes a whole AudioData in one call and then finishes, so the file appears at its path only
  // after every frame is written.
  auto writer = CreateWriter(path, audio.NumChannels(), audio.sampleRate, error);
  if (!writer)
    return false;
  // Write takes one pointer per channel, gathered from the channel vectors.
  std::vector<const double*> channels;
  for (const auto& channel : audio.channels)
    channels.push_back(channel.data());
  if (!writer->Write(channels.data(), audio.NumFrames(), error) || !writer->Finish(error))
    return false;
  ReportWritten(*writer, audio.NumChannels(), audio.sampleRate);
  return true;
}

// A state is restored only when the plug-in takes something from it.
int RestoreState(const Vst3Module& module, const TUID cid, PluginInstance& instance, const std::string& path)
{
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadStateFile(path, bytes, error))
    return Fail(kExitAudioFile, error);
  // The state is first tried on a separate instance, so a state the plug-in ignores is reported
  // without touching the instance that renders.
  const auto probe = ProbeState(module, cid, bytes);
  if (!probe)
    return Fail(kExitBundle, "the factory made no second instance to try the state in " + path + " on");
  // A state from which no parameter took a value is treated as coming from something else.
  if (probe->set == 0)
    return Fail(kExitPluginRefused, "the plug-in took nothing from state file " + path +
                                        ": no parameter was restored (it is not a state saved by this plug-in)");
  if (!instance.SetState(bytes))
    return Fail(kExitPluginRefused, "the plug-in refused the state in " + path);
  std::cout << "State:    restored " << probe->set << " of " << probe->total << " parameters from " << path << "\n";
  return kExitOk;
}

// Preset by name: the plug-in lists its factory presets as a program list; a host selects
// one through the program-change parameter, on the controller.
int ApplyPreset(PluginInstance& instance, const std::string& name)
{
  const auto programs = instance.Programs();
  // Without a program-change parameter no name can match, so the unknown-preset error lists
  // whatever programs exist.
  const auto program = instance.FindParameterWithFlag(ParameterInfo::kIsProgramChange);
  for (const ProgramEntry& entry : programs)
    if (entry.name == name && program)
    {
      // The program index maps onto the parameter's steps: program 3 with stepCount 7 gives 3/7 ≈
      // 0.4286; with no steps the value is 0.
      const double normalized = program->stepCount > 0 ? static_cast<double>(entry.index) / program->stepCount : 0.0;
      if (instance.Controller()->setParamNormalized(program->id, normalized) != kResultOk)
        return Fail(kExitPluginRefused, "the plug-in refused preset \"" + name + "\"");
      std::cout << "Preset:   " << name << "\n";
      return kExitOk;
    }
  std::string known;
  for (const ProgramEntry& entry : programs)
    known += (known.empty() ? "" : ", ") + ("\"" + entry.name + "\"");
  return Fail(kExitUnknownPreset,
              "--preset: unknown preset \"" + name + "\"; presets: " + (known.empty() ? "none" : known));
}

// Parameters by title, values as the plug-in reads typed text. Set on the controller and
// sent with the first block, as a host does.
int ApplyParams(PluginInstance& instance, const CommandLine& cl, StreamRenderSettings& settings)
{
  for (const auto& [name, text] : cl.params)
  {
    const auto param = instance.FindParameter(name);
    // Program-change parameters are hidden here, so presets are chosen only through --preset.
    if (!param || (param->flags & ParameterInfo::kIsProgramChange))
    {
      std::string known;
      for (const ParamEntry& entry : instance.Parameters())
        if (!(entry.flags & ParameterInfo::kIsProgramChange))
          known += (known.empty() ? "" : ", ") + ("\"" + entry.title + "\"");
      return Fail(kExitUnknownParameter,
                  "--param " + name + "=" + text + ": unknown parameter \"" + name + "\"; parameters: " + known);
    }
    std::string hint;
    // WholeParamValue turns the typed text into text the plug-in parses; when either that or the
    // parse fails, hint fills the "it takes" part of the error.
    const auto whole = WholeParamValue(instance, *param, text, hint);
    const auto normalized = whole ? instance.ParseParamText(param->id, *whole) : std::nullopt;
    if (!normalized)
      return Fail(kExitUnknownParameter, "--param " + name + "=" + text + ": parameter \"" + param->title +
                                             "\" does not take the value \"" + text + "\"; it takes " + hint);
    // The controller's result is not checked; the processor gets the value through
    // firstBlockChanges.
    instance.Controller()->setParamNormalized(param->id, *normalized);
    settings.firstBlockChanges.emplace_back(param->id, *normalized);
    // Echoes the value as the plug-in formats it, which can differ from the typed text.
    std::cout << "Param:    " << param->title << " = " << instance.ParamText(param->id, *normalized)
              << (param->units.empty() ? "" : " " + param->units) << "\n";
  }
  return kExitOk;
}

int RenderFailure(RenderStatus status, const std::string& error)
{
  // A refusal by the plug-in and an audio-file failure exit with different codes.
  return Fail(status == RenderStatus::kRefused ? kExitPluginRefused : kExitAudioFile, error);
}

int Run(int argc, const char* const* argv)
{
  // File-safety setup runs before anything else touches files.
  PrepareFileSafety();
  std::string error;
  const auto parsed = ParseCommandLine(argc, argv, error);
  if (!parsed)
  {
    // With no arguments at all, the full usage is shown instead of an error.
    if (argc <= 1)
      std::cerr << UsageText("dravelune-host");
    else
      std::cerr << "dravelune-host: " << error << " (--help lists the options)\n";
    return kExitUsage;
  }
  const CommandLine& cl = *parsed;
  if (cl.help)
  {
    std::cout << UsageText("dravelune-host");
    return kExitOk;
  }
  // File roles are checked before the bundle loads, so a clash fails before any file is opened or
  // created.
  if (const int code = CheckFileRoles(cl))
    return code;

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

  // Inputs: the given files, or the generated demo (also for --info alone).
  const bool generated = cl.mainFile.empty();
  AudioData demoMusic, demoVoice;
  std::unique_ptr<AudioFileReader> mainReader, keyReader;
  if (generated)
  {
    demoMusic = MakeDemoMusic(kDemoRate, kDemoSeconds);
    demoVoice = MakeDemoVoice(kDemoRate, kDemoSeconds);
  }
  else
  {
    if (const int code = OpenInput(cl.mainFile, "main input", cl.acceptTruncated, mainReader))
      return code;
    if (!cl.sidechainFile.empty())
    {
      if (const int code = OpenInput(cl.sidechainFile, "sidechain", cl.acceptTruncated, keyReader))
        return code;
      // Both inputs go through one render at the main input's rate, so their rates must be equal.
      if (keyReader->SampleRate() != mainReader->SampleRate())
        return Fail(kExitRateMismatch, "sample rates differ: main input " + cl.mainFile + " " +
                                           std::to_string(static_cast<int>(mainReader->SampleRate())) +
                                           " Hz, sidechain " + cl.sidechainFile + " " +
                                           std::to_string(static_cast<int>(keyReader->SampleRate())) + " Hz");
    }
  }
  // Both memory sources exist even when files are used; they then wrap empty data and go unused.
  MemorySource musicSource(demoMusic), voiceSource(demoVoice);
  AudioSource& main = generated ? static_cast<AudioSource&>(musicSource) : *mainReader;
  AudioSource* key = generated ? static_cast<AudioSource*>(&voiceSource) : keyReader.get();
  const double sampleRate = generated ? kDemoRate : mainReader->SampleRate();
  const int mainChannels = main.NumChannels();
  const int keyChannels = key ? key->NumChannels() : 0;

  // The output width always equals the main input's channel count.
  if (!instance->SetLayout(mainChannels, keyChannels, mainChannels))
    return Fail(kExitPluginRefused, "the plug-in refused " + std::to_string(mainChannels) + " main, " +
                                        std::to_string(keyChannels) + " sidechain channels");
  PrintInstanceReport(std::cout, *instance);
  // --info stops after the reports, before any output is created.
  if (cl.infoOnly)
    return kExitOk;

  // Every output can be created before anything is rendered, and can hold the result.
  if (mainReader && !cl.outFile.empty() && mainReader->Frames() > WavFileWriter::MostFrames(mainChannels))
    return Fail(kExitAudioFile, "cannot write " + cl.outFile + ": main input " + cl.mainFile + " has " +
                                    std::to_string(mainReader->Frames()) + " frames; a WAV file holds at most " +
                                    std::to_string(WavFileWriter::MostFrames(mainChannels)) + " of " +
                                    std::to_string(mainChannels) + " channels (4 GB)");
  std::unique_ptr<WavFileWriter> writer;
  std::unique_ptr<PendingFile> stateOut;
  // Outputs go to pending files first, so a later failure leaves any existing files at these paths
  // as they were.
  if (!cl.outFile.empty() && !(writer = CreateWriter(cl.outFile, mainChannels, sampleRate, error)))
    return Fail(kExitAudioFile, error);
  if (!cl.stateOut.empty() && !(stateOut = PendingFile::Create(cl.stateOut, error)))
    return Fail(kExitAudioFile, error);
  if (cl.Demo())
  {
    std::error_code ec;
    fs::create_directories(cl.demoFolder, ec);
    // Checking is_directory covers both a failed creation and a plain file already using that
    // name.
    if (!fs::is_directory(cl.demoFolder))
      return Fail(kExitAudioFile, "cannot create the demo folder " + cl.demoFolder +
                                      (ec ? ": " + ec.message() : ": a file has that name"));
  }

  // The order is state, then preset, then parameters, so each later step overrides what an earlier
  // one set.
  if (!cl.stateIn.empty())
    if (const int code = RestoreState(*module, effect->cid, *instance, cl.stateIn))
      return code;
  if (!cl.preset.empty())
    if (const int code = ApplyPreset(*instance, cl.preset))
      return code;
  StreamRenderSettings settings;
  if (const int code = ApplyParams(*instance, cl, settings))
    return code;
  settings.sampleRate = sampleRate;
  settings.blockSize = cl.blockSize;
  // Demo runs always compensate latency, so the ducked music lines up with the voice that is mixed
  // back in by sample index.
  settings.compensateLatency = cl.compensateLatency || cl.Demo();

  AudioData ducked;
  ducked.sampleRate = sampleRate;
  // MemorySink needs the channel count set in advance because it only appends.
  ducked.channels.resize(static_cast<size_t>(mainChannels));
  MemorySink duckedSink(ducked);
  // With --out the rendered audio streams to the file; otherwise it collects in memory for the
  // demo files.
  AudioSink& out = writer ? static_cast<AudioSink&>(*writer) : duckedSink;
  StreamRenderResult result;
  if (const RenderStatus status = RenderStream(*instance, main, key, out, settings, result, error);
      status != RenderStatus::kOk)
    return RenderFailure(status, error);
  std::cout << "Latency:  " << result.latency << " samples (" << 1000.0 * result.latency / sampleRate << " ms), "
            << (settings.compensateLatency ? "compensated in the output" : "not compensated (--compensate-latency)")
            << "\n";

  if (writer)
  {
    // Finish is reached only after the render succeeded, so a failed render never moves the
    // pending file into place.
    if (!writer->Finish(error))
      return Fail(kExitAudioFile, error);
    ReportWritten(*writer, mainChannels, sampleRate);
  }
  if (cl.Demo())
  {
    // Voice channel 0 is added to every output channel, up to the shorter of the two lengths.
    AudioData withVoice = ducked;
    for (auto& channel : withVoice.channels)
      for (size_t i = 0; i < channel.size() && i < demoVoice.NumFrames(); ++i)
        channel[i] += demoVoice.channels[0][i];
    const AudioData* contents[] = {&demoMusic, &demoVoice, &ducked, &withVoice};
    for (size_t i = 0; i < std::size(kDemoFiles); ++i)
      if (!WriteWhole((fs::path(cl.demoFolder) / kDemoFiles[i]).string(), *contents[i], error))
        return Fail(kExitAudioFile, error);
  }

  if (stateOut)
  {
    std::vector<uint8_t> bytes;
    // The state is saved last, after rendering and after every audio output has been written.
    if (!instance->GetState(bytes))
      return Fail(kExitPluginRefused, "the plug-in gave no state");
    if (!stateOut->Write(bytes.data(), bytes.size(), error) || !stateOut->Commit(error))
      return Fail(kExitAudioFile, error);
    std::cout << "State:    saved to " << fs::absolute(stateOut->FinalPath()).string() << "\n";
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
    // Any standard exception that escapes becomes a reported failure with the plug-in-refused exit
    // code instead of ending the program uncaught.
    return Fail(kExitPluginRefused, std::string("unexpected error: ") + e.what());
  }
}
