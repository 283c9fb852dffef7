#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class IParam;

// One parameter's entry of the parameter list, as text: id, name, kind, range, default,
// step, rate, display type and unit label. Numbers use six decimals in the C locale.
std::string WriteParamJson(const IParam& param, int paramIdx);

// {"id":"params","params":[one entry per parameter, in index order]}. A parameter's index
// is its position in params; null entries are left out.
nlohmann::json BuildParamListMessage(const std::vector<const IParam*>& params);
