// A GTK 2 host in a few dozen lines: a window with a GtkSocket, the editor's web view
// embedded into it the way GTK 2 hosts embed plug-in editors, and a report on one line of
// JSON: whether the page reported ready, whether the socket took the plug, the colour at a
// known point, and whether this process ever mapped GTK 3 or WebKit.
//
// Usage: gtk2-socket-host HELPER-PATH PAGE-FILE

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtk/gtk.h>

#include "GlibRunLoop.h"
#include "platform/linux/LinuxWebView.h"

namespace
{
struct Outcome
{
  bool ready = false;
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

void SamplePixel(GtkWidget* widget, Outcome& outcome)
{
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_drawable(nullptr, widget->window, nullptr, 20, 20, 0, 0, 1, 1);
  if (!pixbuf)
    return;
  const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
  outcome.pixel[0] = p[0];
  outcome.pixel[1] = p[1];
  outcome.pixel[2] = p[2];
  g_object_unref(pixbuf);
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
    return 2;
  gtk_init(&argc, &argv);
  std::ifstream pageFile(argv[2]);
  std::stringstream page;
  page << pageFile.rdbuf();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* socket = gtk_socket_new();
  gtk_container_add(GTK_CONTAINER(window), socket);
  gtk_widget_show_all(window);
  Outcome outcome;
  g_signal_connect(socket, "plug-added",
                   G_CALLBACK(+[](GtkSocket*, gpointer data) { static_cast<Outcome*>(data)->plugAdded = true; }),
                   &outcome);

  GlibRunLoop runLoop;
  LinuxWebView::Callbacks callbacks;
  callbacks.onPageMessage = [&outcome](const std::string& json) {
    if (json.find("\"JSREADY\"") != std::string::npos)
      outcome.ready = true;
  };
  callbacks.onHelperGone = [] {
    gtk_main_quit();
  };
  LinuxWebView view(callbacks, argv[1]);
  std::string error;
  if (!view.Open(static_cast<uint32_t>(gtk_socket_get_id(GTK_SOCKET(socket))), 800, 600, &runLoop, error))
  {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  view.LoadPageHtml(page.str());

  // Done once the page is ready and has painted, or after a bounded wait.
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
        const bool painted = p->outcome->pixel[0] == 32 && p->outcome->pixel[1] == 36;
        if ((p->outcome->ready && p->outcome->plugAdded && painted) || ++p->rounds > 250)
        {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &poll);
  gtk_main();
  view.Close();

  std::printf("{\"ready\":%s,\"plugAdded\":%s,\"pixel\":[%d,%d,%d],\"gtk3\":%s,\"webkit\":%s}\n",
              outcome.ready ? "true" : "false", outcome.plugAdded ? "true" : "false", outcome.pixel[0],
              outcome.pixel[1], outcome.pixel[2], MapsHold("libgtk-3") ? "true" : "false",
              MapsHold("libwebkit") ? "true" : "false");
  return 0;
}
