/*
 * Turns each registered descriptor or timer into a GLib source on the default main context, and
 * that source's callback calls the handler. Each handler holds a reference while registered. Its
 * stored source id lets unregistering or destruction remove the source before releasing the
 * handler.
 */
#include "GlibRunLoop.h"

#include <glib-unix.h>

using namespace Steinberg;

namespace
{
// Per-registration callback data. It is allocated on the heap at registration and deleted by the
// destroy notify when GLib removes the source.
struct FdSource
{
  Linux::IEventHandler* handler;
  int fd;
};
} // namespace

// Each source is removed before its reference is dropped, so no callback can reach a handler that
// was already released.
GlibRunLoop::~GlibRunLoop()
{
  for (auto& [handler, source] : mEvents)
  {
    g_source_remove(source);
    handler->release();
  }
  for (auto& [handler, source] : mTimers)
  {
    g_source_remove(source);
    handler->release();
  }
}

gboolean GlibRunLoop::OnFd(gint fd, GIOCondition, gpointer data)
{
  auto* source = static_cast<FdSource*>(data);
  source->handler->onFDIsSet(fd);
  // The watch stays in place until it is unregistered, however many times the descriptor becomes
  // ready.
  return G_SOURCE_CONTINUE;
}

gboolean GlibRunLoop::OnTimer(gpointer data)
{
  static_cast<Linux::ITimerHandler*>(data)->onTimer();
  return G_SOURCE_CONTINUE;
}

tresult PLUGIN_API GlibRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
  // A handler may watch only one descriptor: registering it again fails rather than replacing the
  // watch.
  if (!handler || fd < 0 || mEvents.count(handler))
    return kInvalidArgument;
  handler->addRef();
  auto* data = new FdSource{handler, fd};
  mEvents[handler] =
      g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnFd, data,
                         [](gpointer d) { delete static_cast<FdSource*>(d); });
  return kResultOk;
}

tresult PLUGIN_API GlibRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
  auto it = mEvents.find(handler);
  if (it == mEvents.end())
    return kInvalidArgument;
  // Removing the source also frees its FdSource through the destroy notify.
  g_source_remove(it->second);
  mEvents.erase(it);
  handler->release();
  return kResultOk;
}

tresult PLUGIN_API GlibRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
  if (!handler || mTimers.count(handler))
    return kInvalidArgument;
  handler->addRef();
  mTimers[handler] = g_timeout_add(static_cast<guint>(milliseconds), OnTimer, handler);
  return kResultOk;
}

tresult PLUGIN_API GlibRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
  auto it = mTimers.find(handler);
  if (it == mTimers.end())
    return kInvalidArgument;
  g_source_remove(it->second);
  mTimers.erase(it);
  handler->release();
  return kResultOk;
}

tresult PLUGIN_API GlibRunLoop::queryInterface(const TUID iid, void** obj)
{
  if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
  {
    *obj = this;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}
