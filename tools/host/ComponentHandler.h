#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/host/RefCounted.h"

// The host's end of IComponentHandler: records restart requests and edits in the order they
// came (with the thread that made them), so that a host or a test can react to them. A call
// that arrives while the host is inside a call into the plug-in on the same thread (see
// PluginCallScope) is a re-entry, which a host holding a lock there would not survive: it is
// recorded, and reported to onReentry.
class ComponentHandler final : public Steinberg::Vst::IComponentHandler
{
  DRAVELUNE_HOST_REFCOUNT

public:
  struct Restart
  {
    Steinberg::int32 flags;
    std::thread::id thread;
  };

  // One call of the plug-in: an edit (begin, perform with its value, end) or a restart
  // request (with its flags).
  struct Call
  {
    enum class Kind
    {
      kBegin,
      kPerform,
      kEnd,
      kRestart
    };
    Kind kind;
    Steinberg::Vst::ParamID id = 0;
    Steinberg::Vst::ParamValue value = 0.0;
    Steinberg::int32 flags = 0;
    std::thread::id thread{};
  };

  std::vector<Restart> Restarts() const;
  // True when some restart request carried all of `flags`.
  bool WasRestartedWith(Steinberg::int32 flags) const;
  void ClearRestarts();

  // Edits and restarts, oldest first.
  std::vector<Call> Calls() const;
  void ClearCalls();

  // Calls made from inside a host call into the plug-in: "restartComponent inside
  // setParamNormalized".
  std::vector<std::string> Reentries() const;
  std::function<void(const std::string&)> onReentry;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
  Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

private:
  ~ComponentHandler() = default;
  void Record(const Call& call);

  mutable std::mutex mMutex;
  std::vector<Restart> mRestarts;
  std::vector<Call> mCalls;
  std::vector<std::string> mReentries;
};
