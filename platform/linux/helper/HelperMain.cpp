// The editor's web-view helper: a separate process that shows the page in a WebKitGTK view
// inside the host's editor window, so that the host process never loads a toolkit. It
// speaks frames (see FrameProtocol.h) with the plug-in over an inherited socket and exits
// when the socket closes, the plug-in asks it to quit, the host's window goes away, or it is
// asked to end by a signal. Whatever the way out, WebKit's processes end with it.

#include <csignal>
#include <cstdio>
#include <memory>
#include <string_view>
#include <unistd.h>

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include "platform/linux/FrameProtocol.h"
#include "platform/linux/HelperArgs.h"
#include "platform/linux/SealedFile.h"
#include "platform/linux/helper/ChildReaper.h"
#include "platform/linux/helper/HelperChannel.h"
#include "platform/linux/helper/KeySource.h"
#include "platform/linux/helper/LeanWebKit.h"
#include "platform/linux/helper/PageView.h"
#include "platform/linux/helper/StartAppearance.h"
#include "platform/linux/helper/VisibilityWatcher.h"

namespace
{
enum ExitCode
{
  kExitOk = 0,
  kExitUsage = 2,
  kExitNoDisplay = 3,
  kExitWebProcessGone = 4,
};

constexpr guint kParentCheckMs = 200;

struct Helper
{
  HelperArgs args;
  GdkDisplay* display = nullptr;
  GtkWidget* plug = nullptr;
  std::unique_ptr<PageView> page;
  std::unique_ptr<HelperChannel> channel;
  std::unique_ptr<VisibilityWatcher> visibility;
  int exitCode = kExitOk;
  bool quitting = false;

  void Quit(int code)
  {
    if (quitting)
      return;
    quitting = true;
    exitCode = code;
    if (gtk_main_level() > 0)
      gtk_main_quit();
  }
};

bool ParentExists(Helper& helper)
{
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(helper.display);
  gdk_x11_display_error_trap_push(helper.display);
  XWindowAttributes attributes;
  const Status status = XGetWindowAttributes(xdisplay, helper.args.parentWindow, &attributes);
  const int error = gdk_x11_display_error_trap_pop(helper.display);
  return status != 0 && error == 0;
}

gboolean CheckParent(gpointer data)
{
  auto* helper = static_cast<Helper*>(data);
  if (!ParentExists(*helper))
  {
    helper->Quit(kExitOk);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void OnFrame(Helper& helper, WebViewFrames::Frame& frame)
{
  using WebViewFrames::Kind;
  switch (frame.kind)
  {
    case Kind::kLoadHtml: helper.page->LoadHtml(frame.payload); break;
    case Kind::kLoadHtmlFile:
    {
      const int descriptor = helper.channel->TakeDescriptor();
      std::string html;
      if (descriptor >= 0 && SealedFile::Read(descriptor, WebViewFrames::kMaxHtmlBytes, html))
        helper.page->LoadHtml(html);
      else
        std::fprintf(stderr, "dravelune-webview: a page arrived without a sealed memory file and is not shown\n");
      if (descriptor >= 0)
        close(descriptor);
      break;
    }
    case Kind::kScript: helper.page->RunScript(frame.payload); break;
    case Kind::kResize:
    {
      int width = 0;
      int height = 0;
      if (helper.plug && WebViewFrames::DecodeSize(frame.payload, width, height))
        gtk_window_resize(GTK_WINDOW(helper.plug), width, height);
      break;
    }
    case Kind::kScale:
    {
      double scale = 1.0;
      if (WebViewFrames::DecodeScale(frame.payload, scale))
        helper.page->SetScale(scale);
      break;
    }
    case Kind::kQuit: helper.Quit(kExitOk); break;
    default: break; // frames for the plug-in are not ours
  }
}

// SIGTERM (the plug-in's way to end a helper that has not quit), SIGINT and SIGHUP end the
// main loop like a quit frame, so that the helper still ends its children before it exits.
void QuitOnSignals(Helper& helper)
{
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          static_cast<Helper*>(data)->Quit(kExitOk);
          return G_SOURCE_CONTINUE;
        },
        &helper);
}

// The window the plug-in resizes: the plug's own X window, a child of the host's window.
void ShowInParent(Helper& helper)
{
  gtk_window_set_default_size(GTK_WINDOW(helper.plug), helper.args.width, helper.args.height);
  // From its first frame the window shows the ground of the page's theme, never a toolkit
  // grey or white.
  gtk_widget_realize(helper.plug);
  const PageAppearance& appearance = helper.args.appearance;
  StartAppearance::ShowGround(helper.plug, WEBKIT_WEB_VIEW(helper.page->Widget()),
                              StartAppearance::IsDark(appearance) ? appearance.darkGround : appearance.lightGround);
  gtk_widget_show_all(helper.plug);
  GdkWindow* window = gtk_widget_get_window(helper.plug);
  // A host window that does not speak XEmbed never maps the plug: map it here. A true
  // embedder (a GtkSocket) redirects the request and maps the plug itself.
  gdk_window_show(window);
  helper.channel->SendRaw(WebViewFrames::EncodeWindow(static_cast<uint32_t>(GDK_WINDOW_XID(window))));
}

// While the editor cannot be seen WebKit is told so (an unmapped view counts as hidden): the
// page's animation frames stop and nothing is drawn. The plug-in hears of it too, and stops
// sending what only feeds the drawing.
void WatchVisibility(Helper& helper)
{
  helper.visibility = std::make_unique<VisibilityWatcher>(helper.plug, [&helper](bool visible) {
    gtk_widget_set_child_visible(helper.page->Widget(), visible);
    helper.channel->SendRaw(WebViewFrames::EncodeVisibility(visible));
  });
}
} // namespace

int main(int argc, char** argv)
{
  // The plug-in's one-time check that this program and its libraries load here.
  if (argc == 2 && std::string_view(argv[1]) == kHelperProbeArg)
    return kExitOk;
  // In a process group of its own, the helper is a background job of the host's terminal:
  // a terminal set to stop such jobs when they write ("stty tostop") must not stop it for a
  // line on standard error.
  std::signal(SIGTTOU, SIG_IGN);
  const ChildReaper::EndAllOnExit endChildren;
  Helper helper;
  if (!ParseHelperArgs(argc, argv, helper.args))
  {
    std::fprintf(stderr,
                 "usage: %s --socket-fd=N --parent=HEX --width=N --height=N --theme=system|light|dark "
                 "--light-ground=RRGGBB --dark-ground=RRGGBB\n",
                 argv[0]);
    return kExitUsage;
  }
  g_set_prgname("dravelune-webview");
  gdk_set_allowed_backends("x11");
  LeanWebKit::PrepareEnvironment();
  if (!gtk_init_check(nullptr, nullptr))
  {
    std::fprintf(stderr, "dravelune-webview: cannot open the X display\n");
    return kExitNoDisplay;
  }
  helper.display = gdk_display_get_default();
  QuitOnSignals(helper);
  // The host's window may go away at any moment: every X error of this process is trapped
  // for its whole run instead of ending it.
  gdk_x11_display_error_trap_push(helper.display);

  helper.channel = std::make_unique<HelperChannel>(
      helper.args.socketFd, [&helper](WebViewFrames::Frame& frame) { OnFrame(helper, frame); },
      [&helper] { helper.Quit(kExitOk); });

  PageView::Callbacks callbacks;
  callbacks.onMessage = [&helper](const std::string& json) {
    helper.channel->Send(WebViewFrames::Kind::kPageMessage, json);
  };
  callbacks.onLoadFinished = [&helper] {
    helper.channel->Send(WebViewFrames::Kind::kLoadFinished, {});
  };
  callbacks.onWebProcessGone = [&helper] {
    helper.Quit(kExitWebProcessGone);
  };
  helper.page = std::make_unique<PageView>(std::move(callbacks));
  // The page learns its theme before it first paints.
  helper.page->AddPageScript(StartAppearance::PageScript(helper.args.appearance));

  if (!ParentExists(helper))
  {
    std::fprintf(stderr, "dravelune-webview: the parent window does not exist\n");
    return kExitOk;
  }
  helper.plug = gtk_plug_new(static_cast<Window>(helper.args.parentWindow));
  gtk_container_add(GTK_CONTAINER(helper.plug), helper.page->Widget());
  g_signal_connect_swapped(helper.plug, "delete-event", G_CALLBACK(+[](Helper* h) {
                             h->Quit(kExitOk);
                             return TRUE;
                           }),
                           &helper);
  // GTK destroys the plug itself when the host's window goes away.
  g_signal_connect_swapped(helper.plug, "destroy", G_CALLBACK(+[](Helper* h) {
                             h->plug = nullptr;
                             h->Quit(kExitOk);
                           }),
                           &helper);
  ReportSpaceKeySource(helper.plug, [&helper](bool fromHost) {
    if (helper.channel)
      helper.channel->SendRaw(WebViewFrames::EncodeKeySource(fromHost));
  });
  ShowInParent(helper);
  WatchVisibility(helper);
  g_timeout_add(kParentCheckMs, CheckParent, &helper);

  if (!helper.quitting)
    gtk_main();

  helper.channel.reset();
  helper.visibility.reset();
  if (helper.plug)
  {
    g_signal_handlers_disconnect_by_data(helper.plug, &helper);
    gtk_widget_destroy(helper.plug);
  }
  helper.page.reset();
  gdk_display_flush(helper.display);
  return helper.exitCode;
}
