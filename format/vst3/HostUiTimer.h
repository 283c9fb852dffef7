#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "pluginterfaces/base/funknown.h"

// A timer on the host's UI thread for a plug-in whose editor may be closed: it runs only
// while something waits to be told to the host, so an idle instance costs no wake-ups. On
// Linux it is the run loop the host offers through the context it passes to initialize, or
// else GLib's default main context where the thread that initialises the plug-in runs that
// context's loop (GTK hosts such as Ardour call in from inside it). Where the process has GLib
// loaded but that thread was not inside its loop (Ardour's headless session, which holds its
// locks as the GUI does), calls keep waiting until a first tick shows where the context
// turns: on that thread it is the moment, on another thread there is none (that tick finds
// so), and where nothing turns it no tick comes. Elsewhere there is no timer yet, and the
// editor's timer stays the only moment.
//
// Teardown from any thread: Detach (and destruction) never waits for a tick under way on the
// UI thread, which may be inside a host call that waits for a lock the detaching thread's
// caller holds. Instead a tick holds a reference on its owner while it runs, taken only while
// the owner is not going already, and none begins after Detach.
class HostUiTimer
{
public:
  struct Client
  {
    std::function<bool()> tryRetain; // a reference on the owner, unless its last one has gone
    std::function<void()> release;
    std::function<bool()> tick; // tells the host what waits; true while something still waits
  };

  explicit HostUiTimer(Client client);
  ~HostUiTimer();
  HostUiTimer(const HostUiTimer&) = delete;
  HostUiTimer& operator=(const HostUiTimer&) = delete;

  // On the UI thread (where hosts initialise plug-ins): finds the host's loop, if any.
  void Attach(Steinberg::FUnknown* hostContext, int intervalMs);
  // A later moment on the UI thread will come: the host's run loop, or GLib's loop there.
  bool OffersMoment() const;
  // Something waits: the timer runs until a tick finds nothing waiting. Any thread; never
  // calls the component handler. The host's run loop is called on the UI thread only: a wake
  // on another thread reaches it through a descriptor that loop watches.
  void Wake();
  void Detach();
  bool Running() const;

  // For module exit: waits, up to `timeout`, until no tick of any timer runs and GLib has let
  // go of every timer it was given, so that no code of the module runs afterwards. False on
  // timeout.
  static bool WaitUntilIdle(std::chrono::milliseconds timeout);

private:
  class Handler;
  class WakeHandler;
  struct Link;
  std::shared_ptr<Link> mLink;
};
