#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "tools/host/ComponentHandler.h"
#include "tools/host/RefCounted.h"
#include "tools/host/Vst3Module.h"

struct ParamEntry
{
  Steinberg::Vst::ParamID id = 0;
  std::string title;
  std::string units;
  Steinberg::int32 stepCount = 0;
  double defaultNormalized = 0.0;
  Steinberg::int32 flags = 0;
};

struct ProgramEntry
{
  Steinberg::Vst::ProgramListID listId = 0;
  int index = 0;
  std::string name;
};

// One plug-in instance driven the way a host drives it: component and controller from the
// same factory object (a single-object effect, initialised once per role) or a separate
// controller class; a component handler; bus set-up, processing set-up and state.
class PluginInstance
{
public:
  static std::unique_ptr<PluginInstance> Create(const Vst3Module& module, const Steinberg::TUID cid,
                                                std::string& error);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  Steinberg::Vst::IComponent* Component() const { return mComponent.Get(); }
  Steinberg::Vst::IAudioProcessor* Processor() const { return mProcessor.Get(); }
  Steinberg::Vst::IEditController* Controller() const { return mController.Get(); }
  ComponentHandler& Handler() const { return *mHandler; }
  // One round of the host's run loop on this thread: the plug-in's timers run (Linux).
  void RunHostLoop();

  std::vector<ParamEntry> Parameters() const;
  // By title, ignoring case.
  std::optional<ParamEntry> FindParameter(const std::string& title) const;
  std::optional<ParamEntry> FindParameterWithFlag(Steinberg::int32 flag) const;
  std::vector<ProgramEntry> Programs() const;
  std::string ParamText(Steinberg::Vst::ParamID id, double normalized) const;
  // The host's way to type a value: the plug-in parses it; nothing when it refuses.
  std::optional<double> ParseParamText(Steinberg::Vst::ParamID id, const std::string& text) const;

  // getState / setState (then setComponentState, as hosts do).
  bool GetState(std::vector<uint8_t>& bytes) const;
  bool SetState(const std::vector<uint8_t>& bytes) const;

  // setBusArrangements (main, sidechain, output channel counts; sidechain 0 = empty) and
  // the sidechain bus activation that goes with it.
  bool SetLayout(int mainChannels, int sidechainChannels, int outputChannels) const;
  // setupProcessing, setActive(true), the latency as hosts read it then, setProcessing(true).
  bool Start(double sampleRate, int maxBlock, bool use64, Steinberg::int32 processMode = Steinberg::Vst::kRealtime);
  // The latency read at the last Start.
  Steinberg::uint32 Latency() const { return mLatency; }
  // setProcessing(false), setActive(false).
  void Stop();

private:
  PluginInstance() = default;

  HostPtr<Steinberg::Vst::IComponent> mComponent;
  HostPtr<Steinberg::Vst::IAudioProcessor> mProcessor;
  HostPtr<Steinberg::Vst::IEditController> mController;
  HostPtr<Steinberg::FUnknown> mHostContext;
  ComponentHandler* mHandler = nullptr;
  bool mSingleObject = false;
  bool mControllerInitialized = false;
  bool mRunning = false;
  Steinberg::uint32 mLatency = 0;
};
