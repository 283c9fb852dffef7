#pragma once

#include <functional>

#include <gtk/gtk.h>

// Where each space-bar press that reaches the editor's window comes from: forwarded by the
// host (an XEmbed host that hands its keys to the focused editor first, such as Ardour in its
// plug-in keyboard-focus mode) or straight from the X server. The plug-in passes the space bar
// on to the host, and a press the host forwarded must not go back to the window it came from:
// the host would forward it to the editor again, endlessly.
void ReportSpaceKeySource(GtkWidget* plug, std::function<void(bool fromHost)> report);
