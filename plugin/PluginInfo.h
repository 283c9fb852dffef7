#pragma once

#include <nlohmann/json.hpp>

class BrenixDravelune;

// The plug-in information the page's setup and about box use: identity, version, build
// date, track name, preferences, and the current channel count, sample rate and sidechain.
nlohmann::json BuildPluginInfoDocument(const BrenixDravelune& plugin);
