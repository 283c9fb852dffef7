// A GTK 2 host in a few dozen lines: a window with a GtkSocket, the plug-in's editor view
// created from the bundle and attached to the socket's window the way GTK 2 hosts attach
// plug-in editors, and a report on one line of JSON: whether the socket took the plug, the
// page's colour at a known point, and whether this process ever mapped GTK 3 or WebKit.
//
// Usage: gtk2-socket-host BUNDLE-PATH

#include <cstdio>
#include <fstream>
#include <string>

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
} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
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

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* socket = gtk_socket_new();
  gtk_widget_set_size_request(socket, kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), socket);
  gtk_widget_show_all(window);
  Outcome outcome;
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
  view->removed();
  view->setFrame(nullptr);
  view->release();
  instance.reset();

  std::printf("{\"plugAdded\":%s,\"pixel\":[%d,%d,%d],\"gtk3\":%s,\"webkit\":%s}\n",
              outcome.plugAdded ? "true" : "false", outcome.pixel[0], outcome.pixel[1], outcome.pixel[2],
              MapsHold("libgtk-3") ? "true" : "false", MapsHold("libwebkit") ? "true" : "false");
  return 0;
}
