#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

// The plug-in's calls to the host's component handler: edits and restart requests. Each is
// made at once, unless the host is inside a call into the component or the controller on
// this thread (HostCallScope) and a later moment on the UI thread outside such a call comes
// (the editor's timer, the host's run loop): then it waits for DeliverWaiting there. Where no
// such moment comes the call is made at once, inside the host's call: such hosts defer it
// themselves. Calls keep their order: a direct call first makes those waiting before it, and
// while another thread makes them it joins them and that thread makes it next. Waiting
// restart requests are merged into one.
//
// A waiting call reaches only the handler of the moment it is delivered: a restart request
// goes to the current handler, an edit only to the handler it was made for (a replaced
// handler hears nothing more, and the new one never heard the edit begin).
//
// Threads: any but the audio thread. The handler is called without a lock held: the host
// may call straight back into the plug-in.
class HostCallbacks
{
public:
  using Handler = Steinberg::IPtr<Steinberg::Vst::IComponentHandler>;

  // `laterMoment`: whether a moment outside the host's calls will come; `wake`: something
  // waits for it. Set once, before any call.
  void SetMoments(std::function<bool()> laterMoment, std::function<void()> wake);

  void SetHandler(Steinberg::Vst::IComponentHandler* handler);
  Handler GetHandler() const;

  void BeginEdit(Steinberg::Vst::ParamID id);
  void PerformEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);
  void EndEdit(Steinberg::Vst::ParamID id);
  void Restart(Steinberg::int32 flags);

  // Makes the waiting calls, oldest first; nothing while inside a host call on this thread.
  void DeliverWaiting();
  // Makes a waiting restart request's `flags` now, also from inside a host call, and leaves
  // the rest of it (and every other call) waiting: for a moment the host cannot do without
  // them.
  void RestartNowIfWaiting(Steinberg::int32 flags);
  // The host is letting the plug-in go: the waiting edits are made whatever the thread is
  // inside (their handler's last chance to hear them end), restart requests are dropped.
  void FlushWaitingEdits();
  bool HasWaiting() const;

private:
  enum class Kind
  {
    kBegin,
    kPerform,
    kEnd,
    kRestart
  };
  struct Call
  {
    Handler handler;
    Kind kind;
    Steinberg::Vst::ParamID id = 0;
    Steinberg::Vst::ParamValue value = 0.0;
    Steinberg::int32 flags = 0;
    bool direct = false; // made at once, not waiting for a moment
  };

  void Submit(Kind kind, Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value, Steinberg::int32 flags);
  void MakeWaiting(bool restarts);
  static void Make(const Call& call);

  std::function<bool()> mLaterMoment;
  std::function<void()> mWake;
  mutable std::mutex mMutex;
  Handler mHandler;          // guarded by mMutex
  std::deque<Call> mWaiting; // guarded by mMutex
  bool mMaking = false;      // guarded by mMutex: a thread is making the waiting calls
};
