#pragma once

// Marks, on the calling thread, that the host is inside a call into the plug-in, with the
// call's name. Real hosts hold locks of their own during such calls (Ardour holds the
// plug-in's process lock while it loads a preset, and waits for it when told to re-read the
// values), so a plug-in that calls the host back from inside one can hang it for good: the
// component handler reports every such call (ComponentHandler::Reentries).
class PluginCallScope
{
public:
  explicit PluginCallScope(const char* call) : mOuter(tCall) { tCall = call; }
  ~PluginCallScope() { tCall = mOuter; }
  PluginCallScope(const PluginCallScope&) = delete;
  PluginCallScope& operator=(const PluginCallScope&) = delete;

  // The innermost call under way on this thread; null outside any.
  static const char* Current() { return tCall; }

private:
  const char* mOuter;
  static inline thread_local const char* tCall = nullptr;
};
