#include "platform/linux/GlibMainLoopTimer.h"

#include <dlfcn.h>

#include <mutex>
#include <thread>

namespace
{
// The few GLib entry points used, as GLib declares them.
using SourceFunc = int (*)(void* data);
using DestroyNotify = void (*)(void* data);
using TimeoutAddFull = unsigned (*)(int priority, unsigned interval, SourceFunc function, void* data,
                                    DestroyNotify notify);
using SourceRemove = int (*)(unsigned tag);
constexpr int kPriorityDefault = 0;

struct Glib
{
  TimeoutAddFull timeoutAddFull = nullptr;
  SourceRemove sourceRemove = nullptr;
};

// GLib as the process has it already, or nothing: a plug-in never brings it in.
const Glib* LoadedGlib()
{
  static const Glib glib = [] {
    Glib found;
    if (void* library = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL))
    {
      found.timeoutAddFull = reinterpret_cast<TimeoutAddFull>(dlsym(library, "g_timeout_add_full"));
      found.sourceRemove = reinterpret_cast<SourceRemove>(dlsym(library, "g_source_remove"));
      // The handle stays open: the process keeps GLib loaded for as long as it runs anyway.
    }
    return found;
  }();
  return glib.timeoutAddFull && glib.sourceRemove ? &glib : nullptr;
}
} // namespace

// What the source's callback shares with the timer: the callback may run until GLib has let
// the source go, which can be after Stop.
struct GlibMainLoopTimer::Shared
{
  std::recursive_mutex mutex;
  bool stopped = false; // guarded by mutex
  std::function<void()> tick;
  std::thread::id thread;

  static int Dispatch(void* data)
  {
    auto& shared = **static_cast<std::shared_ptr<Shared>*>(data);
    if (std::this_thread::get_id() != shared.thread)
      return 1; // another thread iterates the default context: not the UI thread
    std::lock_guard<std::recursive_mutex> lock(shared.mutex);
    if (!shared.stopped && shared.tick)
      shared.tick();
    return 1;
  }
  static void Release(void* data) { delete static_cast<std::shared_ptr<Shared>*>(data); }
};

GlibMainLoopTimer::~GlibMainLoopTimer() { Stop(); }

bool GlibMainLoopTimer::Start(int intervalMs, std::function<void()> tick)
{
  if (mSource)
    return true;
  const Glib* glib = LoadedGlib();
  if (!glib)
    return false;
  mShared = std::make_shared<Shared>();
  mShared->tick = std::move(tick);
  mShared->thread = std::this_thread::get_id();
  auto* sourceRef = new std::shared_ptr<Shared>(mShared);
  mSource = glib->timeoutAddFull(kPriorityDefault, static_cast<unsigned>(intervalMs), &Shared::Dispatch, sourceRef,
                                 &Shared::Release);
  if (!mSource)
  {
    delete sourceRef;
    mShared.reset();
    return false;
  }
  return true;
}

void GlibMainLoopTimer::Stop()
{
  if (!mSource)
    return;
  {
    std::lock_guard<std::recursive_mutex> lock(mShared->mutex);
    mShared->stopped = true;
  }
  if (const Glib* glib = LoadedGlib())
    glib->sourceRemove(mSource);
  mSource = 0;
  mShared.reset();
}
