#pragma once

#include <atomic>
#include <memory>
#include <mutex>

class HostCallTime;
class IParameterEditHost;

// The page's parameter gestures as the host sees them. A gesture the page begins (a drag)
// is one host edit: every value inside it is performed and the page's end ends it. A value
// outside a gesture (a wheel step, a click, a typed value) is a complete edit of its own.
// Gestures the page can no longer end (page reloaded, editor closed, host going away) are
// ended by EndAll, so that the host always sees begin and end in pairs.
//
// Threads: the page's calls come from the UI thread; EndAll may also come from the thread
// on which the host tears the plug-in down. Holds may be read from any thread, the audio
// thread included.
class EditorGestures
{
public:
  // The host's calls are timed on `hostCallTime` (may be null); it must outlive this.
  explicit EditorGestures(int numParams, HostCallTime* hostCallTime = nullptr);
  EditorGestures(const EditorGestures&) = delete;
  EditorGestures& operator=(const EditorGestures&) = delete;

  // Null: edits reach no host (the gestures are still kept). Gestures open at the old host
  // end there first.
  void SetHost(IParameterEditHost* host);

  void Begin(int paramIdx);
  // A value the page set; `changed` tells whether the parameter's value moved. Outside a
  // gesture an unchanged value is no edit at all.
  void Change(int paramIdx, double normalized, bool changed);
  void End(int paramIdx);
  void EndAll();

  // True while a gesture of the page holds the parameter.
  bool Holds(int paramIdx) const;

private:
  bool Valid(int paramIdx) const { return paramIdx >= 0 && paramIdx < mNumParams; }

  const int mNumParams;
  HostCallTime* const mHostCallTime;
  std::unique_ptr<std::atomic<bool>[]> mOpen;
  // Keeps each host call sequence whole; recursive because a host may react to an edit by
  // closing the editor, which ends the gestures on the same thread.
  std::recursive_mutex mMutex;
  IParameterEditHost* mHost = nullptr; // guarded by mMutex
};
