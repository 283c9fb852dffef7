#pragma once

#include <optional>
#include <string>

// The base folder set by OverrideUserSettingsBaseForTests, if any (shared by the platform
// implementations).
std::optional<std::string> UserSettingsBaseOverride();
