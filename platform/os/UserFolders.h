#pragma once

#include <string>

// The per-user folder where an application keeps its settings, as UTF-8 text, followed by the
// given name. Linux: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config, then
// "/" and the name (on macOS $HOME/Library/Application Support). Windows: the local
// application-data folder (CSIDL_LOCAL_APPDATA), then "\" and the name. Empty when the
// platform gives no usable base. Nothing is created here: the settings layer creates the
// folder, private to the user.
std::string GetUserSettingsFolder(const std::string& name);

// Tests point the base folder at a temporary folder of their own (UTF-8; empty restores the
// platform's). The override holds for the whole process.
void OverrideUserSettingsBaseForTests(const std::string& base);
