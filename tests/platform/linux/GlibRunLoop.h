/*
 * Declares a GLib-backed IRunLoop whose two maps tie each registered handler to its GLib source
 * id; the static callbacks are the plain functions GLib invokes.
 */
#pragma once

#include <map>

#include <glib.h>

#include "pluginterfaces/gui/iplugview.h"

// The run loop of a GLib-based host (GTK 2, say): descriptors and timers become GLib
// sources on the default main context.
class GlibRunLoop final : public Steinberg::Linux::IRunLoop
{
public:
  ~GlibRunLoop();
  Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                     Steinberg::Linux::FileDescriptor fd) override;
  Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
  Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                              Steinberg::Linux::TimerInterval milliseconds) override;
  Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  // Not reference counted: both counts stay 1 and release never deletes the object, so its owner
  // must keep it alive while anything still holds it.
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
  struct Event
  {
    Steinberg::Linux::IEventHandler* handler;
    int fd;
  };
  static gboolean OnFd(gint fd, GIOCondition, gpointer data);
  static gboolean OnTimer(gpointer data);
  // Keyed by handler, so each handler has at most one source.
  std::map<Steinberg::Linux::IEventHandler*, guint> mEvents;
  std::map<Steinberg::Linux::ITimerHandler*, guint> mTimers;
};
