/*
 * Hosts one VST3 plug-in class. Create makes the component, initialises it with a HostApplication
 * context, and finds its audio processor and its edit controller, whether that is the same object
 * or one made from the named class. It then attaches a ComponentHandler. SetLayout, Start and Stop
 * drive bus setup and activation, GetState and SetState move state through a MemoryStream, and the
 * parameter and program queries read the controller. Plug-in calls are wrapped in a
 * PluginCallScope, so the handler reports callbacks made inside them as re-entries.
 */
#include "tools/host/PluginInstance.h"

#include <algorithm>
#include <cctype>

#include "format/vst3/Utf16Text.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tools/host/HostApplication.h"
#include "tools/host/MemoryStream.h"
#include "tools/host/PluginCallScope.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
std::string Lowered(std::string text)
{
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

SpeakerArrangement Arrangement(int channels)
{
  // Only 1 and 2 channels have an arrangement; 0 or 3 give an empty one.
  return channels == 1 ? SpeakerArr::kMono : channels == 2 ? SpeakerArr::kStereo : SpeakerArr::kEmpty;
}

// Compares the objects' FUnknown identities rather than the interface pointers passed in. If a
// does not answer the query, the result is false.
bool SameObject(FUnknown* a, FUnknown* b)
{
  HostPtr<FUnknown> ua(nullptr), ub(nullptr);
  void* obj = nullptr;
  if (a->queryInterface(FUnknown::iid, &obj) == kResultOk)
    ua = HostPtr<FUnknown>(static_cast<FUnknown*>(obj));
  obj = nullptr;
  if (b->queryInterface(FUnknown::iid, &obj) == kResultOk)
    ub = HostPtr<FUnknown>(static_cast<FUnknown*>(obj));
  return ua && ua.Get() == ub.Get();
}
} // namespace

std::unique_ptr<PluginInstance> PluginInstance::Create(const Vst3Module& module, const TUID cid, std::string& error)
{
  std::unique_ptr<PluginInstance> instance(new PluginInstance());
  instance->mComponent = HostPtr<IComponent>(module.CreateInstance<IComponent>(cid));
  if (!instance->mComponent)
  {
    error = "the factory made no instance of the class";
    return nullptr;
  }
  instance->mHostContext = HostPtr<FUnknown>(static_cast<IHostApplication*>(new HostApplication("dravelune-host")));
  const PluginCallScope scope("initialize");
  if (instance->mComponent->initialize(instance->mHostContext.Get()) != kResultOk)
  {
    error = "the component refused to initialise";
    // Dropping the component here keeps the destructor from calling terminate on a component that
    // never initialised.
    instance->mComponent.Reset();
    return nullptr;
  }
  instance->mProcessor = instance->mComponent.Query<IAudioProcessor>();
  if (!instance->mProcessor)
  {
    error = "the component is not an audio processor";
    return nullptr;
  }

  // Single-object effects answer for the controller themselves; others name its class.
  instance->mController = instance->mComponent.Query<IEditController>();
  instance->mSingleObject = static_cast<bool>(instance->mController);
  if (!instance->mController)
  {
    TUID controllerId{};
    if (instance->mComponent->getControllerClassId(controllerId) == kResultOk)
      instance->mController = HostPtr<IEditController>(module.CreateInstance<IEditController>(controllerId));
  }
  if (instance->mController)
  {
    // Decided by object identity rather than by whether the query above succeeded.
    instance->mSingleObject = SameObject(instance->mComponent.Get(), instance->mController.Get());
    // Hosts initialise the controller role too, also when it is the same object.
    instance->mControllerInitialized = instance->mController->initialize(instance->mHostContext.Get()) == kResultOk;
    instance->mHandler = new ComponentHandler();
    instance->mController->setComponentHandler(instance->mHandler);
  }
  else
    instance->mHandler = new ComponentHandler();
  return instance;
}

PluginInstance::~PluginInstance()
{
  // Processing stops outside the terminate scope, under Stop's own "setActive" scope.
  Stop();
  const PluginCallScope scope("terminate");
  if (mController)
  {
    // The handler is detached before terminate, and released only after both roles are gone.
    mController->setComponentHandler(nullptr);
    if (mControllerInitialized)
      mController->terminate();
  }
  mController.Reset();
  mProcessor.Reset();
  if (mComponent)
    mComponent->terminate();
  mComponent.Reset();
  if (mHandler)
    mHandler->release();
}

std::vector<ParamEntry> PluginInstance::Parameters() const
{
  std::vector<ParamEntry> params;
  if (!mController)
    return params;
  const int32 count = mController->getParameterCount();
  for (int32 i = 0; i < count; ++i)
  {
    ParameterInfo info{};
    // Indices whose info the controller refuses are skipped, so the list can be shorter than the
    // count.
    if (mController->getParameterInfo(i, info) != kResultOk)
      continue;
    ParamEntry entry;
    entry.id = info.id;
    entry.title = Utf16ToUtf8(info.title, 128);
    entry.units = Utf16ToUtf8(info.units, 128);
    entry.stepCount = info.stepCount;
    entry.defaultNormalized = info.defaultNormalizedValue;
    entry.flags = info.flags;
    params.push_back(entry);
  }
  return params;
}

std::optional<ParamEntry> PluginInstance::FindParameter(const std::string& title) const
{
  // Titles match without regard to case, so "gain" finds "Gain". The first match wins, and the
  // list is rebuilt from the controller on every call.
  const std::string wanted = Lowered(title);
  for (const ParamEntry& entry : Parameters())
    if (Lowered(entry.title) == wanted)
      return entry;
  return std::nullopt;
}

std::optional<ParamEntry> PluginInstance::FindParameterWithFlag(int32 flag) const
{
  // Returns the first parameter whose flags share any bit with flag.
  for (const ParamEntry& entry : Parameters())
    if (entry.flags & flag)
      return entry;
  return std::nullopt;
}

std::vector<ProgramEntry> PluginInstance::Programs() const
{
  std::vector<ProgramEntry> programs;
  const auto units = mController.Query<IUnitInfo>();
  if (!units)
    return programs;
  for (int32 list = 0; list < units->getProgramListCount(); ++list)
  {
    ProgramListInfo info{};
    if (units->getProgramListInfo(list, info) != kResultOk)
      continue;
    for (int32 i = 0; i < info.programCount; ++i)
    {
      String128 name{};
      if (units->getProgramName(info.id, i, name) == kResultOk)
        programs.push_back({info.id, i, Utf16ToUtf8(name, 128)});
    }
  }
  return programs;
}

std::string PluginInstance::ParamText(ParamID id, double normalized) const
{
  String128 text{};
  // No controller, or a value the controller refuses, gives an empty string.
  if (!mController || mController->getParamStringByValue(id, normalized, text) != kResultOk)
    return {};
  return Utf16ToUtf8(text, 128);
}

std::optional<double> PluginInstance::ParseParamText(ParamID id, const std::string& text) const
{
  if (!mController)
    return std::nullopt;
  Utf16String wide = Utf8ToUtf16(text);
  ParamValue value = 0.0;
  if (mController->getParamValueByString(id, wide.data(), value) != kResultOk)
    return std::nullopt;
  return value;
}

bool PluginInstance::GetState(std::vector<uint8_t>& bytes) const
{
  const PluginCallScope scope("getState");
  HostPtr<MemoryStream> stream(new MemoryStream());
  if (mComponent->getState(stream.Get()) != kResultOk)
    return false;
  // The stream's bytes are copied out; bytes is left unchanged when getState fails.
  bytes = stream->Bytes();
  return true;
}

bool PluginInstance::SetState(const std::vector<uint8_t>& bytes) const
{
  const PluginCallScope scope("setState");
  HostPtr<MemoryStream> stream(new MemoryStream(bytes));
  if (mComponent->setState(stream.Get()) != kResultOk)
    return false;
  if (mController)
  {
    // The controller reads the same bytes from the start. Its result does not affect the return
    // value, which reports only on the component.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    mController->setComponentState(stream.Get());
  }
  return true;
}

bool PluginInstance::SetLayout(int mainChannels, int sidechainChannels, int outputChannels) const
{
  SpeakerArrangement inputs[2] = {Arrangement(mainChannels), Arrangement(sidechainChannels)};
  SpeakerArrangement outputs[1] = {Arrangement(outputChannels)};
  const PluginCallScope scope("setBusArrangements");
  // Only kResultTrue counts as accepted. The main buses are then activated, and the sidechain
  // input only when it has channels.
  if (mProcessor->setBusArrangements(inputs, 2, outputs, 1) != kResultTrue)
    return false;
  mComponent->activateBus(kAudio, kInput, 0, true);
  mComponent->activateBus(kAudio, kOutput, 0, true);
  mComponent->activateBus(kAudio, kInput, 1, sidechainChannels > 0);
  return true;
}

bool PluginInstance::Start(double sampleRate, int maxBlock, bool use64, int32 processMode)
{
  ProcessSetup setup{processMode, use64 ? kSample64 : kSample32, maxBlock, sampleRate};
  const PluginCallScope scope("setupProcessing");
  // A sample size the processor refuses ends Start before setupProcessing, leaving the plug-in
  // inactive.
  if (mProcessor->canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
    return false;
  if (mProcessor->setupProcessing(setup) != kResultOk)
    return false;
  if (mComponent->setActive(true) != kResultOk)
    return false;
  // Hosts ask for the latency once the plug-in is active.
  mLatency = mProcessor->getLatencySamples();
  // Marked running whatever setProcessing answers, so Stop will still deactivate the component.
  mRunning = true;
  mProcessor->setProcessing(true);
  return true;
}

void PluginInstance::Stop()
{
  // Calling Stop before Start, or calling it twice, does nothing.
  if (!mRunning)
    return;
  const PluginCallScope scope("setActive");
  // Reverses Start's order: processing is switched off before deactivation.
  mProcessor->setProcessing(false);
  mComponent->setActive(false);
  mRunning = false;
}

void PluginInstance::RunHostLoop()
{
#if SMTG_OS_LINUX
  // The context is the host's HostApplication, made in Create.
  auto* application = static_cast<HostApplication*>(static_cast<IHostApplication*>(mHostContext.Get()));
  application->RunLoop().RunTimers();
#endif
}
