#include "format/vst3/Vst3Effect.h"

#include <cstring>

#include "format/vst3/HostCallScope.h"
#include "format/vst3/HostContextMenu.h"
#include "format/vst3/RetainUnlessGone.h"
#include "format/vst3/Utf16Text.h"
#include "format/vst3/Vst3EditorView.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// How often the host's UI timer lets what waits be told to the host.
constexpr int kUiTimerMs = 100;
} // namespace

Vst3Effect::Vst3Effect(std::unique_ptr<PluginBase> plugin, std::shared_ptr<IEditorWebViewPlatform> webViewPlatform)
    : mPlugin(std::move(plugin)), mUiTimer(HostUiTimer::Client{[this] {
                                                                return TryRetain();
                                                              },
                                                              [this] {
                                                                release();
                                                              },
                                                              [this] {
                                                                TellHostWhatWaits();
                                                                return mHostCalls.HasWaiting();
                                                              }}),
      mReportFromProcess(std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(std::max(1, mPlugin->NParams())))),
      mWebViewPlatform(std::move(webViewPlatform))
{
  for (int i = 0; i < mPlugin->NParams(); ++i)
    mReportFromProcess[static_cast<size_t>(i)].store(false);
  ApplyConnections(ConnectedLayout());
  mHostCalls.SetMoments(
      [this] {
        return LaterMomentComes();
      },
      [this] {
        mUiTimer.Wake();
      });
  mPlugin->SetParameterEditHost(this);
}

Vst3Effect::~Vst3Effect()
{
  mUiTimer.Detach();
  // Ends what the editor left open, while the handler is still held.
  mPlugin->SetParameterEditHost(nullptr);
  mHostCalls.FlushWaitingEdits();
  // A host that skipped terminate still gets its references back (the component handler
  // through its smart pointer).
  if (mHostContext)
    mHostContext->release();
}

tresult PLUGIN_API Vst3Effect::queryInterface(const TUID iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  void* found = nullptr;
  if (FUnknownPrivate::iidEqual(iid, FUnknown_iid) || FUnknownPrivate::iidEqual(iid, IPluginBase_iid) ||
      FUnknownPrivate::iidEqual(iid, IComponent_iid))
    found = static_cast<IComponent*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IAudioProcessor_iid))
    found = static_cast<IAudioProcessor*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IEditController_iid))
    found = static_cast<IEditController*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IEditController2_iid))
    found = static_cast<IEditController2*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IUnitInfo_iid))
    found = static_cast<IUnitInfo*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IProcessContextRequirements_iid))
    found = static_cast<IProcessContextRequirements*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IMidiMapping_iid))
    found = static_cast<IMidiMapping*>(this);
  else if (FUnknownPrivate::iidEqual(iid, ChannelContext::IInfoListener_iid))
    found = static_cast<ChannelContext::IInfoListener*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IConnectionPoint_iid))
    found = static_cast<IConnectionPoint*>(this);
  *obj = found;
  if (!found)
    return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 PLUGIN_API Vst3Effect::addRef() { return ++mRefCount; }

uint32 PLUGIN_API Vst3Effect::release()
{
  const uint32 count = --mRefCount;
  if (count == 0)
    delete this;
  return count;
}

bool Vst3Effect::TryRetain() { return RetainUnlessGone(mRefCount); }

// A single-object effect is initialised once per role (component, controller); only the
// first call takes the host context and announces the parameters, and only the matching
// last terminate lets the host's objects go.
tresult PLUGIN_API Vst3Effect::initialize(FUnknown* context)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    std::lock_guard<std::mutex> guard(mHostMutex);
    if (mInitializeCount++ > 0)
      return kResultOk;
    mHostContext = context;
    if (mHostContext)
      mHostContext->addRef();
    mUiTimer.Attach(mHostContext, kUiTimerMs);
    mPlugin->NotifyAllParametersChanged(kSourceInit);
    return kResultOk;
  });
}

tresult PLUGIN_API Vst3Effect::terminate()
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    bool last = false;
    {
      std::lock_guard<std::mutex> guard(mHostMutex);
      last = mInitializeCount == 1;
    }
    // An edit the editor began ends while the host can still hear it: the handler goes now,
    // and no later moment comes. These ends are the only calls into the host from inside one
    // of its own; a waiting restart request is of no use to a host letting the plug-in go.
    // The timer goes without waiting for a tick under way (see HostUiTimer).
    if (last)
    {
      mUiTimer.Detach();
      mPlugin->EndAllParameterGestures();
      mHostCalls.FlushWaitingEdits();
    }
    std::lock_guard<std::mutex> guard(mHostMutex);
    if (mInitializeCount == 0 || --mInitializeCount > 0)
      return kResultOk;
    mHostCalls.SetHandler(nullptr);
    if (mHostContext)
      mHostContext->release();
    mHostContext = nullptr;
    mPeer = nullptr;
    return kResultOk;
  });
}

tresult PLUGIN_API Vst3Effect::setChannelContextInfos(IAttributeList* list)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    if (!list)
      return kInvalidArgument;
    String128 name{};
    if (list->getString(ChannelContext::kChannelNameKey, name, sizeof(name)) == kResultTrue)
      mPlugin->mTrackName = Utf16ToUtf8(name, 128);
    return kResultTrue;
  });
}

// The peer is remembered, not referenced: hosts may connect this object to itself, and a
// reference would then keep it alive for ever. Nothing is sent through the connection.
tresult PLUGIN_API Vst3Effect::connect(IConnectionPoint* other)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    if (!other)
      return kInvalidArgument;
    std::lock_guard<std::mutex> guard(mHostMutex);
    if (mPeer)
      return kResultFalse;
    mPeer = other;
    return kResultOk;
  });
}

tresult PLUGIN_API Vst3Effect::disconnect(IConnectionPoint* other)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    std::lock_guard<std::mutex> guard(mHostMutex);
    if (!other || other != mPeer)
      return kResultFalse;
    mPeer = nullptr;
    return kResultOk;
  });
}

tresult PLUGIN_API Vst3Effect::notify(IMessage* message) { return message ? kResultFalse : kInvalidArgument; }

tresult PLUGIN_API Vst3Effect::getControllerClassId(TUID) { return kNotImplemented; }

tresult PLUGIN_API Vst3Effect::setIoMode(IoMode) { return kResultOk; }

uint32 PLUGIN_API Vst3Effect::getProcessContextRequirements() { return 0; }

tresult PLUGIN_API Vst3Effect::getMidiControllerAssignment(int32, int16, CtrlNumber, ParamID&) { return kResultFalse; }

IPlugView* PLUGIN_API Vst3Effect::createView(FIDString name)
{
  return GuardHostEntry<IPlugView*>(nullptr, [&]() -> IPlugView* {
    if (!name || std::strcmp(name, ViewType::kEditor) != 0 || !mPlugin->Config().plugHasUI)
      return nullptr;
    if (!mWebViewPlatform || !mWebViewPlatform->IsAvailable())
      return nullptr;
    // The view registers itself as the open view once attached; the page reaches the host
    // through this object from then on.
    auto* view = new Vst3EditorView(*this, *mPlugin, mWebViewPlatform);
    mPlugin->SetEditorHost(this);
    return view;
  });
}

void Vst3Effect::RegisterOpenView(Vst3EditorView* view)
{
  std::lock_guard<std::mutex> guard(mHostMutex);
  mOpenView = view;
}

void Vst3Effect::UnregisterOpenView(Vst3EditorView* view)
{
  std::lock_guard<std::mutex> guard(mHostMutex);
  if (mOpenView == view)
    mOpenView = nullptr;
}

// The view unregisters itself as its destruction begins, under the same lock: while it is
// registered its memory is there, but its last reference may have gone already.
IPtr<Vst3EditorView> Vst3Effect::OpenView()
{
  std::lock_guard<std::mutex> guard(mHostMutex);
  if (!mOpenView || !mOpenView->TryRetain())
    return nullptr;
  return owned(mOpenView);
}

bool Vst3Effect::HasOpenView()
{
  std::lock_guard<std::mutex> guard(mHostMutex);
  return mOpenView != nullptr;
}

void Vst3Effect::RequestEditorResize(int width, int height)
{
  if (const auto view = OpenView())
    view->RequestResize(width, height);
}

void Vst3Effect::OpenParameterContextMenu(int paramIdx, float x, float y, float devicePixelRatio)
{
  const IPtr<IComponentHandler> handler = mHostCalls.GetHandler();
  // Both held for the whole call: the menu is modal and the host may close the editor meanwhile.
  const auto view = OpenView();
  if (handler && view)
    PopupHostParameterMenu(handler, view, paramIdx, x, y, devicePixelRatio);
}

tresult PLUGIN_API Vst3Effect::setKnobMode(KnobMode) { return kResultFalse; }

tresult PLUGIN_API Vst3Effect::openHelp(TBool) { return kResultFalse; }

tresult PLUGIN_API Vst3Effect::openAboutBox(TBool) { return kResultFalse; }

tresult PLUGIN_API Vst3Effect::setComponentHandler(IComponentHandler* handler)
{
  return GuardHostEntry<tresult>(kInternalError, [&]() -> tresult {
    // Edits open at the old handler end there (when the host's call has returned); the new
    // one never heard them begin.
    if (mHostCalls.GetHandler().get() != handler)
      mPlugin->EndAllParameterGestures();
    mHostCalls.SetHandler(handler);
    return kResultTrue;
  });
}

void Vst3Effect::RestartComponent(int32 flags) { mHostCalls.Restart(flags); }

void Vst3Effect::BeginParameterEdit(int paramIdx) { mHostCalls.BeginEdit(static_cast<ParamID>(paramIdx)); }

void Vst3Effect::PerformParameterEdit(int paramIdx, double normalized)
{
  mHostCalls.PerformEdit(static_cast<ParamID>(paramIdx), normalized);
}

void Vst3Effect::EndParameterEdit(int paramIdx) { mHostCalls.EndEdit(static_cast<ParamID>(paramIdx)); }

void Vst3Effect::ParameterValuesChanged() { RestartComponent(kParamValuesChanged); }

// A latency that changed during set-up is for the host to read after activation (VST3 hosts
// ask for it then); it is told only when the host has not read it by the time it is active.
void Vst3Effect::TellHostWhatWaits()
{
  if (HostCallScope::Inside())
    return;
  if (mActive.load() && mHostCalls.GetHandler() && mPlugin->TakeLatencyChange())
    RestartComponent(kLatencyChanged);
  mHostCalls.DeliverWaiting();
}

// A host that keeps its own view of the values (JUCE-based ones, Ardour's) stores it with the
// state and compares the two. A re-read that waits for a moment (asked for by a program
// change, which JUCE-based hosts deliver to the controller just before they take the state)
// is asked for now, inside the host's call: else the host would take the state with older
// values in view. Hosts re-read the values there without taking locks of their own.
void Vst3Effect::TellHostBeforeItTakesTheState() { mHostCalls.RestartNowIfWaiting(kParamValuesChanged); }

// Only an attached view has a timer of its own: a view made but never attached (or whose
// attachment failed) is no moment.
bool Vst3Effect::LaterMomentComes() { return HasOpenView() || mUiTimer.OffersMoment(); }

// After a set-up call that may have changed the latency: the next moment tells the host, or,
// where none comes, the host is told now (unless it reads the latency before it is active).
void Vst3Effect::TellLatencyChange()
{
  if (!mPlugin->LatencyChangePending())
    return;
  if (LaterMomentComes())
  {
    mUiTimer.Wake();
    return;
  }
  if (mActive.load() && mHostCalls.GetHandler() && mPlugin->TakeLatencyChange())
    RestartComponent(kLatencyChanged);
}
