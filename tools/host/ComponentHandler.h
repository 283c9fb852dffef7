#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/host/RefCounted.h"

// The host's end of IComponentHandler: records restart requests (with the thread that made
// them) and edits, so that a host or a test can react to them.
class ComponentHandler final : public Steinberg::Vst::IComponentHandler
{
  DRAVELUNE_HOST_REFCOUNT

public:
  struct Restart
  {
    Steinberg::int32 flags;
    std::thread::id thread;
  };

  std::vector<Restart> Restarts() const;
  // True when some restart request carried all of `flags`.
  bool WasRestartedWith(Steinberg::int32 flags) const;
  void ClearRestarts();

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
  Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override
  {
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
  Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

private:
  ~ComponentHandler() = default;

  mutable std::mutex mMutex;
  std::vector<Restart> mRestarts;
};
