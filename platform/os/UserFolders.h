#pragma once

#include <string>

// The per-user folder where an application keeps its settings, as UTF-8 text, followed by the
// given name. Linux: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config, then
// "/" and the name (on macOS $HOME/Library/Application Support). Windows: the local
// application-data folder (CSIDL_LOCAL_APPDATA), then "\" and the name; tests put a folder of
// their own in its place through the environment variable kTestSettingsBaseVariable. Empty
// when the platform gives no usable base. Nothing is created here: the settings layer creates
// the folder, private to the user.
std::string GetUserSettingsFolder(const std::string& name);

// Windows only. An environment variable rather than a call, so that it reaches a loaded
// module and the programs a test starts as well.
inline constexpr const char* kTestSettingsBaseVariable = "DRAVELUNE_TEST_SETTINGS_BASE";
