// A GTK 2 host in a few dozen lines: a window with a GtkSocket, the plug-in's editor view
// created from the bundle and attached to the socket's window the way GTK 2 hosts attach
// plug-in editors, and a report on one line of JSON: whether the socket took the plug, the
// page's colour at a known point, and whether this process ever mapped GTK 3 or WebKit.
//
// With --keyboard-focus the plug-in window is a host's plug-in window in Ardour's keyboard-
// focus mode: it belongs to a main window (transient for it), hands every key to its focused
// widget (the socket, which forwards it to the editor) before its own shortcuts, and the main
// window takes the space bar as its transport key. The host clicks into the page, presses the
// space bar once (XTest) and reports how often its socket forwarded a space and how often the
// main window got one.
//
// With --helper-goes the page's helper process is killed once the page shows; the host then
// hides its window and shows it again, as Ardour does when its editor window is closed and
// reopened, and reports whether its socket outlived the helper and the page came back (in a
// new helper). With both options the keyboard check runs on the page that came back.
//
// Usage: gtk2-socket-host BUNDLE-PATH [--keyboard-focus] [--helper-goes]

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <X11/extensions/XTest.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "GlibRunLoop.h"
#include "HostPlugFrame.h"
#include "ProcessCensus.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tools/host/PluginInstance.h"
#include "tools/host/Vst3Module.h"

using namespace Steinberg;

namespace
{
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct Outcome
{
  bool plugAdded = false;
  int pixel[3] = {-1, -1, -1};
  int forwardedSpaces = 0; // spaces the plug-in window's socket passed on to the editor
  int mainWindowSpaces = 0;
  bool socketDestroyed = false;
  int helpersKilled = 0;
  bool blankAfterKill = false;
  bool helperRestarted = false;
  bool pageBack = false;
};

bool PagePainted(const Outcome& outcome) { return outcome.pixel[0] == 255 && outcome.pixel[1] == 205; }

// The editor's helper processes, children of this host.
std::vector<int> HelperPids()
{
  std::vector<int> pids;
  for (const auto& child : ProcessCensus::ChildrenOf(getpid()))
    if (child.state != 'Z' && child.name.rfind("dravelune-web", 0) == 0)
      pids.push_back(child.pid);
  return pids;
}

bool MapsHold(const char* name)
{
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos)
      return true;
  return false;
}

// The colour of the Amount knob's cap (the same in both themes), below its centre.
void SamplePixel(GtkWidget* widget, Outcome& outcome)
{
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_drawable(nullptr, widget->window, nullptr, 52, 553, 0, 0, 1, 1);
  if (!pixbuf)
    return;
  const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
  for (int i = 0; i < 3; ++i)
    outcome.pixel[i] = p[i];
  g_object_unref(pixbuf);
}
// Ardour's plug-in window in keyboard-focus mode: the focused widget first, then the window's
// own shortcuts (none here).
gboolean PluginWindowKeyPress(GtkWidget* window, GdkEventKey* event, gpointer data)
{
  if (gtk_window_propagate_key_event(GTK_WINDOW(window), event) && event->keyval == GDK_space)
    ++static_cast<Outcome*>(data)->forwardedSpaces;
  return TRUE;
}

gboolean MainWindowKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
{
  if (event->keyval == GDK_space)
    ++static_cast<Outcome*>(data)->mainWindowSpaces;
  return TRUE;
}

// Clicks into the page, waits for the socket to take the focus, presses the space bar with the
// pointer on the window's own header (so the key goes to the window, as under a window
// manager), waits for the main window to get it, then a moment more for any repeat.
struct KeyboardFocusScript
{
  GtkWidget* window;
  GtkWidget* socket;
  GtkWidget* header;
  Outcome* outcome;
  int step = 0;
  int rounds = 0;

  static gboolean Tick(gpointer data)
  {
    auto* s = static_cast<KeyboardFocusScript*>(data);
    Display* display = GDK_DISPLAY();
    auto moveTo = [&](GtkWidget* widget, int x, int y) {
      int originX = 0, originY = 0;
      gdk_window_get_origin(widget->window, &originX, &originY);
      // A widget without a window of its own is placed in its parent's.
      if (GTK_WIDGET_NO_WINDOW(widget))
      {
        originX += widget->allocation.x;
        originY += widget->allocation.y;
      }
      XTestFakeMotionEvent(display, -1, originX + x, originY + y, CurrentTime);
    };
    ++s->rounds;
    switch (s->step)
    {
      case 0:
        XSetInputFocus(display, GDK_WINDOW_XID(s->window->window), RevertToParent, CurrentTime);
        moveTo(s->socket, 850, 650); // empty space in the routing panel
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        s->step = 1;
        s->rounds = 0;
        break;
      case 1:
        if (gtk_widget_has_focus(s->socket))
        {
          moveTo(s->header, 5, 5);
          const KeyCode space = XKeysymToKeycode(display, XK_space);
          XTestFakeKeyEvent(display, space, True, CurrentTime);
          XTestFakeKeyEvent(display, space, False, CurrentTime);
          XFlush(display);
          s->step = 2;
          s->rounds = 0;
        }
        break;
      case 2:
        if (s->outcome->mainWindowSpaces > 0)
        {
          s->step = 3;
          s->rounds = 0;
        }
        break;
      case 3:
        if (s->rounds >= 10)
        {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        break;
    }
    if (s->rounds > 200)
    {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
};
// Kills the helper, waits for the page to go blank, hides and shows the window, and waits for
// a new helper to paint the page again.
struct HelperGoesScript
{
  GtkWidget* window;
  GtkWidget* socket;
  Outcome* outcome;
  std::vector<int> killed;
  int step = 0;
  int rounds = 0;

  static gboolean Tick(gpointer data)
  {
    auto* s = static_cast<HelperGoesScript*>(data);
    ++s->rounds;
    if (s->outcome->socketDestroyed)
    {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
    switch (s->step)
    {
      case 0:
        s->killed = HelperPids();
        for (int pid : s->killed)
          kill(pid, SIGKILL);
        s->outcome->helpersKilled = static_cast<int>(s->killed.size());
        s->step = 1;
        s->rounds = 0;
        break;
      case 1:
        SamplePixel(s->socket, *s->outcome);
        if (!PagePainted(*s->outcome) && HelperPids().empty())
        {
          s->outcome->blankAfterKill = true;
          gtk_widget_hide(s->window);
          s->step = 2;
          s->rounds = 0;
        }
        break;
      case 2:
        if (s->rounds >= 6)
        {
          gtk_widget_show(s->window);
          s->step = 3;
          s->rounds = 0;
        }
        break;
      case 3:
      {
        for (int pid : HelperPids())
          if (std::find(s->killed.begin(), s->killed.end(), pid) == s->killed.end())
            s->outcome->helperRestarted = true;
        SamplePixel(s->socket, *s->outcome);
        if (s->outcome->helperRestarted && PagePainted(*s->outcome))
        {
          s->outcome->pageBack = true;
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        break;
      }
    }
    // A new helper loads the whole page: as long as the first one may take.
    if (s->rounds > 500)
    {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
};
} // namespace

int main(int argc, char** argv)
{
  bool keyboardFocus = false;
  bool helperGoes = false;
  for (int i = 2; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--keyboard-focus") == 0)
      keyboardFocus = true;
    else if (std::strcmp(argv[i], "--helper-goes") == 0)
      helperGoes = true;
    else
      return 2;
  }
  if (argc < 2)
    return 2;
  gtk_init(&argc, &argv);
  std::string error;
  auto module = Vst3Module::Open(argv[1], error);
  const auto classes = module ? module->Classes() : std::vector<Vst3ClassEntry>{};
  const Vst3ClassEntry* effect = Vst3Module::FindAudioEffect(classes);
  auto instance = effect ? PluginInstance::Create(*module, effect->cid, error) : nullptr;
  IPlugView* view = instance ? instance->Controller()->createView(Vst::ViewType::kEditor) : nullptr;
  if (!view)
  {
    std::fprintf(stderr, "no editor view: %s\n", error.c_str());
    return 1;
  }

  Outcome outcome;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_vbox_new(FALSE, 0);
  GtkWidget* header = gtk_label_new("plug-in window");
  GtkWidget* socket = gtk_socket_new();
  gtk_widget_set_size_request(socket, kWidth, kHeight);
  gtk_box_pack_start(GTK_BOX(box), header, FALSE, FALSE, 4);
  gtk_box_pack_start(GTK_BOX(box), socket, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkWidget* mainWindow = nullptr;
  if (keyboardFocus)
  {
    mainWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(mainWindow), 200, 100);
    g_signal_connect(mainWindow, "key-press-event", G_CALLBACK(MainWindowKeyPress), &outcome);
    gtk_widget_show_all(mainWindow);
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(mainWindow));
    g_signal_connect(window, "key-press-event", G_CALLBACK(PluginWindowKeyPress), &outcome);
  }
  gtk_widget_show_all(window);
  g_signal_connect(socket, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<Outcome*>(data)->socketDestroyed = true; }),
                   &outcome);
  g_signal_connect(socket, "plug-added",
                   G_CALLBACK(+[](GtkSocket*, gpointer data) { static_cast<Outcome*>(data)->plugAdded = true; }),
                   &outcome);

  GlibRunLoop runLoop;
  HostPlugFrame frame(runLoop);
  view->setFrame(&frame);
  const auto parent = static_cast<uintptr_t>(gtk_socket_get_id(GTK_SOCKET(socket)));
  if (view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) != kResultOk)
    return 1;

  // Done once the socket holds the plug and the page has painted, or after a bounded wait.
  struct Poll
  {
    Outcome* outcome;
    GtkWidget* socket;
    int rounds = 0;
  } poll{&outcome, socket};
  g_timeout_add(
      100,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Poll*>(data);
        SamplePixel(p->socket, *p->outcome);
        if ((p->outcome->plugAdded && PagePainted(*p->outcome)) || ++p->rounds > 250)
        {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &poll);
  gtk_main();
  if (helperGoes && !outcome.socketDestroyed)
  {
    HelperGoesScript script{window, socket, &outcome};
    g_timeout_add(50, HelperGoesScript::Tick, &script);
    gtk_main();
  }
  if (keyboardFocus && !outcome.socketDestroyed)
  {
    KeyboardFocusScript script{window, socket, header, &outcome};
    g_timeout_add(50, KeyboardFocusScript::Tick, &script);
    gtk_main();
  }
  view->removed();
  view->setFrame(nullptr);
  view->release();
  instance.reset();

  std::printf("{\"plugAdded\":%s,\"pixel\":[%d,%d,%d],\"gtk3\":%s,\"webkit\":%s,\"forwardedSpaces\":%d,"
              "\"mainWindowSpaces\":%d,\"socketDestroyed\":%s,\"helpersKilled\":%d,\"blankAfterKill\":%s,"
              "\"helperRestarted\":%s,\"pageBack\":%s}\n",
              outcome.plugAdded ? "true" : "false", outcome.pixel[0], outcome.pixel[1], outcome.pixel[2],
              MapsHold("libgtk-3") ? "true" : "false", MapsHold("libwebkit") ? "true" : "false",
              outcome.forwardedSpaces, outcome.mainWindowSpaces, outcome.socketDestroyed ? "true" : "false",
              outcome.helpersKilled, outcome.blankAfterKill ? "true" : "false",
              outcome.helperRestarted ? "true" : "false", outcome.pageBack ? "true" : "false");
  return 0;
}
