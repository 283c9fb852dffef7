#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "format/vst3/BusLayout.h"
#include "format/vst3/EditorWebViewPlatform.h"
#include "format/vst3/HostCallbacks.h"
#include "format/vst3/HostUiTimer.h"
#include "format/vst3/ProcessBuffers.h"
#include "framework/IEditorHost.h"
#include "framework/IParameterEditHost.h"
#include "framework/PluginBase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"

// One object that is processor and edit controller at once, around one plug-in. It keeps its
// own atomic reference count. No exception leaves a host call: each entry catches and
// returns an error result.
//
// Threads: process() runs on the host's audio thread and neither allocates nor locks. Set-up
// calls (setupProcessing, setActive, setProcessing when off the audio thread) wait for a
// running process() to finish before they resize buffers or reset the plug-in; process()
// outputs silence instead of waiting while such a call is under way.
//
// Calls back into the host: never from inside the host's own call into the component or the
// controller (see HostCallScope) where a later moment outside it comes. What the plug-in has
// to tell the host then (a latency change, values a program change restored) waits for the
// next UI-thread moment: the editor's timer while it is open, and a timer on the host's UI
// thread (HostUiTimer) where the host has one to offer, which runs only while something
// waits. A host known to offer neither is told at once, inside its call, as it then defers
// such calls itself. Values a program change restored also reach the host as output
// parameter changes of the next process().
//
// Life cycle: terminate and release are safe from any thread, also while a UI-thread tick
// runs; the tick holds a reference on the object while it runs (see HostUiTimer).
class Vst3EditorView;

class Vst3Effect final : public Steinberg::Vst::IComponent,
                         public Steinberg::Vst::IAudioProcessor,
                         public Steinberg::Vst::IEditController,
                         public Steinberg::Vst::IEditController2,
                         public Steinberg::Vst::IUnitInfo,
                         public Steinberg::Vst::IProcessContextRequirements,
                         public Steinberg::Vst::IMidiMapping,
                         public Steinberg::Vst::ChannelContext::IInfoListener,
                         public Steinberg::Vst::IConnectionPoint,
                         private IEditorHost,
                         private IParameterEditHost
{
public:
  // The web-view platform decides whether an editor view is offered (see createView).
  explicit Vst3Effect(std::unique_ptr<PluginBase> plugin,
                      std::shared_ptr<IEditorWebViewPlatform> webViewPlatform = SystemEditorWebViewPlatform());
  Vst3Effect(const Vst3Effect&) = delete;
  Vst3Effect& operator=(const Vst3Effect&) = delete;

  // FUnknown
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override;
  Steinberg::uint32 PLUGIN_API release() override;

  // IPluginBase (shared by both roles)
  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
  Steinberg::tresult PLUGIN_API terminate() override;

  // IComponent
  Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
  Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
  Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
  Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                           Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
  Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                               Steinberg::Vst::RoutingInfo& outInfo) override;
  Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                            Steinberg::int32 index, Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
  // Component and controller state are the same here: the host may call each twice.
  Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
  Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

  // IAudioProcessor
  Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                   Steinberg::Vst::SpeakerArrangement* outputs,
                                                   Steinberg::int32 numOuts) override;
  Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                  Steinberg::Vst::SpeakerArrangement& arr) override;
  Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
  Steinberg::uint32 PLUGIN_API getLatencySamples() override;
  Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
  Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
  Steinberg::uint32 PLUGIN_API getTailSamples() override;

  // IEditController
  Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
  Steinberg::int32 PLUGIN_API getParameterCount() override;
  Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                 Steinberg::Vst::ParameterInfo& info) override;
  Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                      Steinberg::Vst::ParamValue valueNormalized,
                                                      Steinberg::Vst::String128 string) override;
  Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                      Steinberg::Vst::ParamValue& valueNormalized) override;
  Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                               Steinberg::Vst::ParamValue valueNormalized) override;
  Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                               Steinberg::Vst::ParamValue plainValue) override;
  Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                   Steinberg::Vst::ParamValue value) override;
  Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
  // A view only for the name "editor", and only when the plug-in has an editor and the
  // system offers a web view; otherwise null, and the host shows its generic editor.
  Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

  // IEditController2
  Steinberg::tresult PLUGIN_API setKnobMode(Steinberg::Vst::KnobMode mode) override;
  Steinberg::tresult PLUGIN_API openHelp(Steinberg::TBool onlyCheck) override;
  Steinberg::tresult PLUGIN_API openAboutBox(Steinberg::TBool onlyCheck) override;

  // IUnitInfo
  Steinberg::int32 PLUGIN_API getUnitCount() override;
  Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
  Steinberg::int32 PLUGIN_API getProgramListCount() override;
  Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex,
                                                   Steinberg::Vst::ProgramListInfo& info) override;
  Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                               Steinberg::Vst::String128 name) override;
  Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                               Steinberg::Vst::CString attributeId,
                                               Steinberg::Vst::String128 attributeValue) override;
  Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID listId,
                                                     Steinberg::int32 programIndex) override;
  Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                    Steinberg::int16 midiPitch,
                                                    Steinberg::Vst::String128 name) override;
  Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override;
  Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override;
  Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 busIndex, Steinberg::int32 channel,
                                             Steinberg::Vst::UnitID& unitId) override;
  Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32 listOrUnitId, Steinberg::int32 programIndex,
                                                   Steinberg::IBStream* data) override;

  // IProcessContextRequirements
  Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

  // IMidiMapping
  Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                            Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                            Steinberg::Vst::ParamID& id) override;

  // ChannelContext::IInfoListener
  Steinberg::tresult PLUGIN_API setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;

  // IConnectionPoint
  Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
  Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
  Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

  // The open (attached) editor view, as the view reports it (UI thread). Not a reference:
  // the view holds one on this object.
  void RegisterOpenView(Vst3EditorView* view);
  void UnregisterOpenView(Vst3EditorView* view);
  // A UI-thread moment outside any host call (the editor's timer, the host's UI timer): what
  // waits to be told to the host is told now.
  void TellHostWhatWaits();
  // The host is about to take the plug-in's state (getState).
  void TellHostBeforeItTakesTheState();

private:
  ~Vst3Effect();

  // A reference for a UI-thread tick, unless the last one has gone already.
  bool TryRetain();
  // Whether a moment outside the host's calls comes: an open editor or the host's UI timer.
  bool LaterMomentComes();
  void TellLatencyChange();

  // IEditorHost: the page's requests that need the host, through the open view.
  void RequestEditorResize(int width, int height) override;
  void OpenParameterContextMenu(int paramIdx, float x, float y, float devicePixelRatio) override;
  Steinberg::IPtr<Vst3EditorView> OpenView();
  bool HasOpenView();

  // IParameterEditHost: edits made in the editor, through the host's component handler.
  // Called on the UI thread only; without a handler they reach no one.
  void BeginParameterEdit(int paramIdx) override;
  void PerformParameterEdit(int paramIdx, double normalized) override;
  void EndParameterEdit(int paramIdx) override;
  void ParameterValuesChanged() override;

  // Parameters as the host numbers them: the plug-in's own, then the host bypass, then the
  // program change (when the plug-in has factory presets).
  int NumHostParams() const;
  bool HasProgramList() const { return mPlugin->NPresets() > 0; }
  int ProgramIndexFromNormalized(double normalized) const;
  double ProgramNormalized(int programIndex) const;

  // Bus state -> the plug-in's connections. Cheap and lock-free: hosts call bus functions
  // from the audio thread too.
  BusLayout ConnectedLayout() const;
  void ApplyConnections(const BusLayout& layout);

  // Set-up handshake with process(); see the class comment.
  void BeginReconfigure();
  void EndReconfigure();
  bool OnAudioThread() const;
  // Resets the plug-in (PrepareEngines) off the audio thread; on it, only marks the reset
  // as pending for the next set-up call.
  void ResetOrDefer();
  void ResetNow();
  void RestartComponent(Steinberg::int32 flags);
  // The parameters whose values a program change restored: reported to the host as output
  // parameter changes of the next process() (allocation-free there).
  void ReportToHostFromProcess(const std::vector<double>& normalizedBefore);
  // A restore: its values are the host's own, and what was left to report is superseded.
  void SupersedeReportsToHost();
  void ReportOutputParameterChanges(Steinberg::Vst::IParameterChanges* changes);

  void ApplyParameterChanges(Steinberg::Vst::IParameterChanges* changes);
  void RenderHostBlock(Steinberg::Vst::ProcessData& data);
  static void SilenceOutputs(Steinberg::Vst::ProcessData& data);

  std::atomic<Steinberg::uint32> mRefCount{1};
  std::unique_ptr<PluginBase> mPlugin;

  // Host objects, guarded by mHostMutex (never taken on the audio thread).
  std::mutex mHostMutex;
  int mInitializeCount = 0;
  Steinberg::FUnknown* mHostContext = nullptr;
  Steinberg::Vst::IConnectionPoint* mPeer = nullptr;
  Vst3EditorView* mOpenView = nullptr;

  // The component handler and the calls that wait for a moment outside the host's calls.
  HostCallbacks mHostCalls;
  HostUiTimer mUiTimer;
  // Per plug-in parameter: its value is to be reported by the next process().
  std::unique_ptr<std::atomic<bool>[]> mReportFromProcess;

  // The system's web view, for the editor view.
  std::shared_ptr<IEditorWebViewPlatform> mWebViewPlatform;

  // Bus arrangements and activation.
  std::atomic<int> mMainInputChannels{2};
  std::atomic<int> mSidechainChannels{2};
  std::atomic<int> mMainOutputChannels{2};
  std::atomic<bool> mMainInputActive{true};
  std::atomic<bool> mSidechainActive{false};
  std::atomic<bool> mMainOutputActive{true};

  // Processing set-up.
  std::mutex mReconfigureMutex;
  std::atomic<bool> mReconfiguring{false};
  std::atomic<bool> mInProcess{false};
  std::atomic<bool> mResetPending{false};
  std::atomic<bool> mActive{false};
  std::atomic<std::thread::id> mAudioThread{};
  ProcessBuffers mBuffers;

  // Host bypass parameter: drives mBypassFlag alongside the plug-in's Bypass parameter.
  std::atomic<double> mHostBypass{0.0};
};
