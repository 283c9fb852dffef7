#pragma once

#include <string>

#include "pluginterfaces/vst/ivsthostapplication.h"
#include "tools/host/HostRunLoop.h"
#include "tools/host/RefCounted.h"

// The context passed to initialize: the host's name, attribute lists on request, and on
// Linux the host's run loop (as hosts with a loop offer it), whose timers the host runs.
class HostApplication final : public Steinberg::Vst::IHostApplication
{
  DRAVELUNE_HOST_REFCOUNT

public:
  explicit HostApplication(std::string name) : mName(std::move(name)) {}

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

#if SMTG_OS_LINUX
  HostRunLoop& RunLoop() { return *mRunLoop; }
#endif

private:
  ~HostApplication();

  std::string mName;
#if SMTG_OS_LINUX
  HostRunLoop* mRunLoop = new HostRunLoop();
#endif
};
