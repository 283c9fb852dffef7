#pragma once

#include <string>

// The per-user folder where an application keeps its settings, followed by "/" and the given
// name: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (on macOS
// $HOME/Library/Application Support). Empty when neither gives a usable base. Nothing is
// created here: the settings layer creates the folder, private to the user.
std::string GetUserSettingsFolder(const std::string& name);
