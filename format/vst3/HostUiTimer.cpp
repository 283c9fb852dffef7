#include "format/vst3/HostUiTimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

#if SMTG_OS_LINUX
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/linux/GlibMainLoopTimer.h"
#endif

using namespace Steinberg;

#if SMTG_OS_LINUX

namespace
{
// Run-loop ticks under way in this module: module exit waits for them.
std::mutex gTicksMutex;
std::condition_variable gTicksDone;
int gTicks = 0; // guarded by gTicksMutex

struct TickUnderWay
{
  TickUnderWay()
  {
    const std::lock_guard<std::mutex> lock(gTicksMutex);
    ++gTicks;
  }
  ~TickUnderWay()
  {
    const std::lock_guard<std::mutex> lock(gTicksMutex);
    if (--gTicks == 0)
      gTicksDone.notify_all();
  }
};

// Reference counting and the one interface that a run loop asks of a handler it is given.
// Counted: the host may hold a handler beyond unregistering it.
template <typename Derived, typename Interface>
class RunLoopHandler : public Interface
{
public:
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
  {
    if (!obj)
      return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, Interface::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
    {
      addRef();
      *obj = static_cast<Interface*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return ++mRefs; }
  uint32 PLUGIN_API release() override
  {
    const uint32 refs = --mRefs;
    if (refs == 0)
      delete static_cast<Derived*>(this);
    return refs;
  }

private:
  std::atomic<uint32> mRefs{1};
};
} // namespace

// What the timer's ticks share with it: they may run after Detach, on the UI thread, while
// another thread lets the owner go.
struct HostUiTimer::Link
{
  enum class Moment
  {
    kNone,
    kRunLoop,
    kGlib,
    // GLib is loaded but the UI thread was not running its loop: a first tick tells where it
    // turns, if anywhere. Until then calls wait, as the host may hold locks like a GTK host.
    kGlibUnseen
  };

  Client client;
  mutable std::mutex mutex;
  // Guarded by mutex:
  Moment moment = Moment::kNone;
  int intervalMs = 100;
  std::thread::id uiThread;
  bool detached = true;
  bool running = false;
  bool wokenWhileTicking = false;
  IPtr<Linux::IRunLoop> loop;
  IPtr<Handler> handler; // the run loop's timer that ticks, while registered
  // Every handler given to the run loop and not yet taken back, the one that ticks among
  // them: a handler whose timer ended as another thread started the next one is still here.
  std::vector<IPtr<Handler>> registered;
  std::unique_ptr<GlibMainLoopTimer> glib; // the GLib timer, while it may run
  // A descriptor the run loop watches on the UI thread, for wakes on other threads: the host's
  // run loop is called on its UI thread only. -1 where the host did not take it.
  int wakeFd = -1;
  IPtr<WakeHandler> wakeHandler;
  bool wakeSignalled = false;

  // Starts the timer unless it runs; on the UI thread, or through wakeFd from another one.
  void Wake(const std::shared_ptr<Link>& self, bool onUiThread);
  // The run loop found wakeFd readable (UI thread).
  void OnWakeSignal(const std::shared_ptr<Link>& self);
  // One tick; false when the timer ends with it (a run-loop timer then unregisters).
  bool Tick(bool onUiThread, Handler* runLoopHandler);
  void EndRunLoopTimer(Handler* ended);
  // Takes `handler` out of `registered` (under the lock); false when it was not there.
  bool TakeRegistered(Handler* handler);
};

// The run loop's view of the timer.
class HostUiTimer::Handler final : public RunLoopHandler<HostUiTimer::Handler, Linux::ITimerHandler>
{
public:
  explicit Handler(std::shared_ptr<Link> link) : mLink(std::move(link)) {}

  void PLUGIN_API onTimer() override
  {
    const TickUnderWay underWay;
    const IPtr<Handler> self(this); // the tick may unregister it
    if (!mLink->Tick(true, this))
      mLink->EndRunLoopTimer(this);
  }

  // Guarded by the link's mutex: registerTimer is under way (on the thread that woke the
  // timer, which then takes the handler back if it was let go meanwhile).
  bool registering = true;

private:
  const std::shared_ptr<Link> mLink;
};

// The run loop's view of the wake descriptor: a wake from another thread reaches the UI
// thread through it.
class HostUiTimer::WakeHandler final : public RunLoopHandler<HostUiTimer::WakeHandler, Linux::IEventHandler>
{
public:
  explicit WakeHandler(std::shared_ptr<Link> link) : mLink(std::move(link)) {}

  void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override
  {
    const TickUnderWay underWay;
    const IPtr<WakeHandler> self(this);
    mLink->OnWakeSignal(mLink);
  }

private:
  const std::shared_ptr<Link> mLink;
};

void HostUiTimer::Link::OnWakeSignal(const std::shared_ptr<Link>& self)
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Read under the lock: Detach closes the descriptor under it.
    if (detached || wakeFd < 0)
      return;
    uint64_t count = 0;
    if (::read(wakeFd, &count, sizeof(count)) < 0)
    {} // nothing there: another call drained it
    if (!std::exchange(wakeSignalled, false))
      return;
  }
  Wake(self, true);
}

bool HostUiTimer::Link::Tick(bool onUiThread, Handler* runLoopHandler)
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (runLoopHandler && handler.get() != runLoopHandler)
      return false; // a timer of an earlier attachment
    // GLib's default context turns on another thread: no host call is made there, and no
    // later moment comes on the UI thread.
    if (moment == Moment::kGlib || moment == Moment::kGlibUnseen)
      moment = onUiThread ? Moment::kGlib : Moment::kNone;
    if (detached || !onUiThread || !client.tryRetain())
    {
      running = false;
      return false;
    }
    wokenWhileTicking = false;
  }
  const bool waits = client.tick();
  client.release(); // may be the last reference: the owner detaches then
  std::lock_guard<std::mutex> lock(mutex);
  if (!detached && (waits || wokenWhileTicking))
    return true;
  running = false;
  return false;
}

bool HostUiTimer::Link::TakeRegistered(Handler* taken)
{
  const auto it = std::find_if(registered.begin(), registered.end(), [taken](const IPtr<Handler>& h) {
    return h.get() == taken;
  });
  if (it == registered.end())
    return false;
  registered.erase(it);
  return true;
}

// Every handler that ends is taken back, current or not: one whose tick ended just as another
// thread woke the timer again would otherwise stay registered for good.
void HostUiTimer::Link::EndRunLoopTimer(Handler* ended)
{
  IPtr<Linux::IRunLoop> runLoop;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (handler.get() == ended)
      handler = nullptr;
    if (!TakeRegistered(ended) || ended->registering)
      return; // taken back already, or by the thread still registering it
    runLoop = loop;
  }
  if (runLoop)
    runLoop->unregisterTimer(ended);
}

HostUiTimer::HostUiTimer(Client client) : mLink(std::make_shared<Link>())
{
  mLink->client = std::move(client);
}

HostUiTimer::~HostUiTimer() { Detach(); }

void HostUiTimer::Attach(FUnknown* hostContext, int intervalMs)
{
  FUnknownPtr<Linux::IRunLoop> loop(hostContext);
  Link::Moment moment = Link::Moment::kNone;
  if (loop)
    moment = Link::Moment::kRunLoop;
  else if (GlibMainLoopTimer::InsideDefaultContextLoop())
    moment = Link::Moment::kGlib;
  else if (GlibMainLoopTimer::GlibLoaded())
    moment = Link::Moment::kGlibUnseen;
  {
    std::lock_guard<std::mutex> lock(mLink->mutex);
    mLink->intervalMs = intervalMs;
    mLink->uiThread = std::this_thread::get_id();
    mLink->detached = false;
    mLink->running = false;
    mLink->loop = loop ? IPtr<Linux::IRunLoop>(loop.get()) : nullptr;
    mLink->moment = moment;
    mLink->wakeSignalled = false;
  }
  // The descriptor costs no wake-up while nothing is written to it.
  if (loop)
  {
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const auto handler = fd >= 0 ? owned(new WakeHandler(mLink)) : nullptr;
    if (handler && loop->registerEventHandler(handler, fd) == kResultOk)
    {
      std::lock_guard<std::mutex> lock(mLink->mutex);
      mLink->wakeFd = fd;
      mLink->wakeHandler = handler;
    }
    else if (fd >= 0)
      ::close(fd); // other threads then register the timer themselves, as a last resort
  }
  // A first tick tells where GLib turns: it costs one wake-up, or none where nothing turns it.
  if (moment == Link::Moment::kGlibUnseen)
    Wake();
}

bool HostUiTimer::OffersMoment() const
{
  std::lock_guard<std::mutex> lock(mLink->mutex);
  if (mLink->detached)
    return false;
  return mLink->moment != Link::Moment::kNone;
}

void HostUiTimer::Wake() { mLink->Wake(mLink, false); }

void HostUiTimer::Link::Wake(const std::shared_ptr<Link>& self, bool onUiThread)
{
  Link& link = *this;
  std::unique_lock<std::mutex> lock(link.mutex);
  if (link.detached || link.moment == Link::Moment::kNone)
    return;
  if (link.running)
  {
    link.wokenWhileTicking = true;
    return;
  }
  if (link.moment == Link::Moment::kRunLoop && link.wakeFd >= 0 && !onUiThread &&
      std::this_thread::get_id() != link.uiThread)
  {
    // The run loop takes the wake to the UI thread, where the timer is registered.
    if (!std::exchange(link.wakeSignalled, true))
    {
      const uint64_t one = 1;
      if (::write(link.wakeFd, &one, sizeof(one)) < 0)
        link.wakeSignalled = false;
    }
    return;
  }
  link.running = true;
  link.wokenWhileTicking = false;
  if (link.moment != Link::Moment::kRunLoop)
  {
    // GLib's timers may be added from any thread.
    auto timer = std::make_unique<GlibMainLoopTimer>();
    const std::weak_ptr<Link> weak = self;
    const bool started = timer->Start(link.intervalMs, link.uiThread, [weak](bool tickOnUiThread) {
      const auto shared = weak.lock();
      return shared && shared->Tick(tickOnUiThread, nullptr);
    });
    if (started)
      link.glib = std::move(timer);
    else
      link.running = false;
    return;
  }
  // The host's run loop is called without the lock held.
  const IPtr<Linux::IRunLoop> loop = link.loop;
  const auto handler = owned(new Handler(self));
  link.handler = handler;
  link.registered.push_back(handler);
  lock.unlock();
  const bool registered =
      loop->registerTimer(handler, static_cast<Linux::TimerInterval>(link.intervalMs)) == kResultOk;
  lock.lock();
  handler->registering = false;
  if (registered && !link.detached && std::find(link.registered.begin(), link.registered.end(), handler) !=
                                          link.registered.end())
    return;
  // Refused, or let go meanwhile (Detach, or its own first tick, which left it to this thread).
  link.TakeRegistered(handler);
  if (link.handler == handler)
  {
    link.handler = nullptr;
    link.running = false;
  }
  lock.unlock();
  if (registered)
    loop->unregisterTimer(handler);
}

void HostUiTimer::Detach()
{
  std::vector<IPtr<Handler>> handlers;
  IPtr<Linux::IRunLoop> loop;
  std::unique_ptr<GlibMainLoopTimer> glib;
  IPtr<WakeHandler> wakeHandler;
  int wakeFd = -1;
  {
    std::lock_guard<std::mutex> lock(mLink->mutex);
    mLink->detached = true;
    mLink->running = false;
    mLink->handler = nullptr;
    // Those still being registered are taken back by the thread registering them.
    for (IPtr<Handler>& handler : mLink->registered)
      if (!handler->registering)
        handlers.push_back(std::move(handler));
    mLink->registered.clear();
    loop = std::exchange(mLink->loop, nullptr);
    glib = std::move(mLink->glib);
    wakeHandler = std::exchange(mLink->wakeHandler, nullptr);
    wakeFd = std::exchange(mLink->wakeFd, -1);
    mLink->wakeSignalled = false;
  }
  if (loop)
  {
    for (const IPtr<Handler>& handler : handlers)
      loop->unregisterTimer(handler);
    if (wakeHandler)
      loop->unregisterEventHandler(wakeHandler);
  }
  if (wakeFd >= 0)
    ::close(wakeFd); // after the loop let go of it; a late call finds it gone (see OnWakeSignal)
  glib.reset(); // removes the source; never waits for its tick
}

bool HostUiTimer::Running() const
{
  std::lock_guard<std::mutex> lock(mLink->mutex);
  return mLink->running;
}

bool HostUiTimer::WaitUntilIdle(std::chrono::milliseconds timeout)
{
  const auto until = std::chrono::steady_clock::now() + timeout;
  {
    std::unique_lock<std::mutex> lock(gTicksMutex);
    if (!gTicksDone.wait_until(lock, until, [] {
          return gTicks == 0;
        }))
      return false;
  }
  return GlibMainLoopTimer::WaitUntilSourcesReleased(
      std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
}

#else

struct HostUiTimer::Link
{
};

HostUiTimer::HostUiTimer(Client) {}

HostUiTimer::~HostUiTimer() = default;

void HostUiTimer::Attach(FUnknown*, int) {}

// Without a timer of its own here, the plug-in keeps deferring to the editor's timer, as
// hosts on these systems hold locks of their own while they call in as well.
bool HostUiTimer::OffersMoment() const { return true; }

void HostUiTimer::Wake() {}

void HostUiTimer::Detach() {}

bool HostUiTimer::Running() const { return false; }

bool HostUiTimer::WaitUntilIdle(std::chrono::milliseconds) { return true; }

#endif
