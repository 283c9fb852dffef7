#pragma once

#include <string>

// The WebView2 user-data folder of the plug-in's editor: its own folder under the user's
// local application-data folder, never one shared with other plug-ins. Empty when the
// application-data folder is unknown.
std::string WebView2UserDataFolder(const std::string& localAppDataFolder);
