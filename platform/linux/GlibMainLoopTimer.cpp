#include "platform/linux/GlibMainLoopTimer.h"

#include <dlfcn.h>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace
{
// The few GLib entry points used, as GLib declares them.
using SourceFunc = int (*)(void* data);
using DestroyNotify = void (*)(void* data);
using TimeoutAddFull = unsigned (*)(int priority, unsigned interval, SourceFunc function, void* data,
                                    DestroyNotify notify);
using SourceRemove = int (*)(unsigned tag);
using MainContextDefault = void* (*)();
using MainContextIsOwner = int (*)(void* context);
constexpr int kPriorityDefault = 0;

struct Glib
{
  TimeoutAddFull timeoutAddFull = nullptr;
  SourceRemove sourceRemove = nullptr;
  MainContextDefault mainContextDefault = nullptr;
  MainContextIsOwner mainContextIsOwner = nullptr;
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
      found.mainContextDefault = reinterpret_cast<MainContextDefault>(dlsym(library, "g_main_context_default"));
      found.mainContextIsOwner = reinterpret_cast<MainContextIsOwner>(dlsym(library, "g_main_context_is_owner"));
      // The handle stays open: the process keeps GLib loaded for as long as it runs anyway.
    }
    return found;
  }();
  return glib.timeoutAddFull && glib.sourceRemove && glib.mainContextDefault && glib.mainContextIsOwner ? &glib
                                                                                                      : nullptr;
}

// Sources GLib holds that can still call into this module: module exit waits for them.
std::mutex gSourcesMutex;
std::condition_variable gSourcesReleased;
int gSources = 0; // guarded by gSourcesMutex
} // namespace

// What the source's callback shares with the timer: GLib may dispatch the source until it has
// let it go, which can be after Stop, on another thread.
struct GlibMainLoopTimer::Shared
{
  std::mutex mutex;
  unsigned source = 0; // guarded by mutex; 0 once removed or ended by its tick
  Tick tick;
  std::thread::id uiThread;

  static int Dispatch(void* data)
  {
    auto& shared = **static_cast<std::shared_ptr<Shared>*>(data);
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      if (!shared.source)
        return 1; // being stopped: Stop removes it
    }
    // No lock is held while the tick runs: it may call the host.
    if (shared.tick(std::this_thread::get_id() == shared.uiThread))
      return 1;
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.source = 0;
    return 0;
  }
  static void Release(void* data)
  {
    delete static_cast<std::shared_ptr<Shared>*>(data);
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    if (--gSources == 0)
      gSourcesReleased.notify_all();
  }
};

GlibMainLoopTimer::~GlibMainLoopTimer() { Stop(); }

bool GlibMainLoopTimer::GlibLoaded() { return LoadedGlib() != nullptr; }

// A thread owns the default context while it runs its loop (g_main_loop_run, gtk_main) or one
// of its iterations, which is where such a host's UI thread calls in from.
bool GlibMainLoopTimer::InsideDefaultContextLoop()
{
  const Glib* glib = LoadedGlib();
  return glib && glib->mainContextIsOwner(glib->mainContextDefault()) != 0;
}

bool GlibMainLoopTimer::Start(int intervalMs, std::thread::id uiThread, Tick tick)
{
  const Glib* glib = LoadedGlib();
  if (!glib || mShared)
    return false;
  auto shared = std::make_shared<Shared>();
  shared->tick = std::move(tick);
  shared->uiThread = uiThread;
  {
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    ++gSources;
  }
  // Held so that a dispatch on another thread before the id is stored finds the source live.
  std::lock_guard<std::mutex> lock(shared->mutex);
  shared->source = glib->timeoutAddFull(kPriorityDefault, static_cast<unsigned>(intervalMs), &Shared::Dispatch,
                                        new std::shared_ptr<Shared>(shared), &Shared::Release);
  if (!shared->source)
    return false;
  mShared = std::move(shared);
  return true;
}

void GlibMainLoopTimer::Stop()
{
  if (!mShared)
    return;
  unsigned source = 0;
  {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    source = std::exchange(mShared->source, 0u);
  }
  // Outside the lock: GLib may release the source's data at once.
  if (source)
    if (const Glib* glib = LoadedGlib())
      glib->sourceRemove(source);
  mShared.reset();
}

bool GlibMainLoopTimer::WaitUntilSourcesReleased(std::chrono::milliseconds timeout)
{
  std::unique_lock<std::mutex> lock(gSourcesMutex);
  return gSourcesReleased.wait_for(lock, timeout, [] {
    return gSources == 0;
  });
}
