#include "platform/linux/helper/KeySource.h"

namespace
{
using Report = std::function<void(bool fromHost)>;

// Runs before the plug hands the key on to the page, so the report reaches the plug-in ahead of
// the page's message about the same press.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
{
  // A host forwards keys with XSendEvent; the X server's own key events are not "sent".
  if (event->keyval == GDK_KEY_space)
    (*static_cast<Report*>(data))(event->send_event != 0);
  return FALSE;
}
} // namespace

void ReportSpaceKeySource(GtkWidget* plug, std::function<void(bool fromHost)> report)
{
  g_signal_connect_data(
      plug, "key-press-event", G_CALLBACK(OnKeyPress), new Report(std::move(report)),
      +[](gpointer data, GClosure*) { delete static_cast<Report*>(data); }, GConnectFlags(0));
}
