#pragma once

#include <glib.h>

// Opens a web address with the desktop's handler for its scheme (the user's browser). The
// handler starts in a session of its own, which the helper spares when it ends its children:
// the browser is the user's and outlives the editor.
bool OpenWithDesktopHandler(const char* uri, GError** error);
