#pragma once

#include <cstdint>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/PageAppearance.h"

// The page's look until it has painted, on the helper's side: the theme its preferences give
// (for "system" the desktop's light or dark appearance, judged from GTK's settings as WebKit
// judges it for the page), that theme's ground colour on the plug's window and behind the
// web view, and the script that tells the page its theme before the page first paints.
namespace StartAppearance
{
bool IsDark(const PageAppearance& appearance);
// The plug must be realized and not yet shown.
void ShowGround(GtkWidget* plug, WebKitWebView* view, uint32_t rgb);
// Page world, run at document start: window.draveluneStart = {dark: N} with the
// preferences' theme (0 follow the system, 1 light, 2 dark).
std::string PageScript(const PageAppearance& appearance);
} // namespace StartAppearance
