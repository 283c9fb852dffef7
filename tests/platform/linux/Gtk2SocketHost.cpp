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
// Usage: gtk2-socket-host BUNDLE-PATH [--keyboard-focus]

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <X11/extensions/XTest.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "GlibRunLoop.h"
#include "HostPlugFrame.h"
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
};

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
} // namespace

int main(int argc, char** argv)
{
  const bool keyboardFocus = argc == 3 && std::strcmp(argv[2], "--keyboard-focus") == 0;
  if (argc != 2 && !keyboardFocus)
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
        const bool painted = p->outcome->pixel[0] == 255 && p->outcome->pixel[1] == 205;
        if ((p->outcome->plugAdded && painted) || ++p->rounds > 250)
        {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &poll);
  gtk_main();
  if (keyboardFocus)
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
              "\"mainWindowSpaces\":%d}\n",
              outcome.plugAdded ? "true" : "false", outcome.pixel[0], outcome.pixel[1], outcome.pixel[2],
              MapsHold("libgtk-3") ? "true" : "false", MapsHold("libwebkit") ? "true" : "false",
              outcome.forwardedSpaces, outcome.mainWindowSpaces);
  return 0;
}
