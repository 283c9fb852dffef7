#pragma once

#include <glib.h>

// Opens a web address with the desktop's handler for its scheme (the user's browser). The
// handler starts in a session of its own, outside the helper's: the browser is the user's and
// outlives the editor (see ChildReaper.h), and the helper never signals it.
bool OpenWithDesktopHandler(const char* uri, GError** error);
