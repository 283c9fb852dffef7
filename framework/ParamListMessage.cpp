#include "framework/ParamListMessage.h"

#include <cmath>
#include <utility>

#include "framework/IParam.h"
#include "framework/NumberText.h"

namespace
{
const char* KindText(IParam::Kind kind)
{
  switch (kind)
  {
    case IParam::Kind::Bool: return "bool";
    case IParam::Kind::Int: return "int";
    case IParam::Kind::Enum: return "enum";
    case IParam::Kind::Double: return "float";
    case IParam::Kind::None: break;
  }
  return nullptr;
}

// A quoted JSON string. Escaping keeps a name with a quote or backslash from breaking the
// entry; bytes that are not UTF-8 are replaced rather than refused.
std::string Quoted(const std::string& text)
{
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// "%f" as the C locale writes it, whatever the process locale.
std::string Fixed6(double value) { return FormatFixedC(value, 6); }

// Controls showing a display text for the current value need no unit beside it.
std::string LabelFor(const IParam& param)
{
  if (param.NDisplayTexts() == 0)
    return param.Label();
  const char* text = param.DisplayTextForValue(std::trunc(param.Value()));
  if (text && *text)
    return "";
  return param.Label();
}
} // namespace

std::string WriteParamJson(const IParam& param, int paramIdx)
{
  std::string entry = "{";
  entry += "\"id\":" + std::to_string(paramIdx) + ", ";
  entry += "\"name\":" + Quoted(param.Name()) + ", ";
  if (const char* kind = KindText(param.GetKind()))
    entry += "\"type\":\"" + std::string(kind) + "\", ";
  entry += "\"min\":" + Fixed6(param.GetMin()) + ", ";
  entry += "\"max\":" + Fixed6(param.GetMax()) + ", ";
  entry += "\"default\":" + Fixed6(param.GetDefault()) + ", ";
  entry += "\"step\":" + Fixed6(param.GetStep()) + ", ";
  entry += "\"rate\":\"control\",";
  entry += "\"displayType\":" + std::to_string(param.GetShape() == IParam::Shape::Exponential ? 1 : 0) + ",";
  entry += "\"label\":" + Quoted(LabelFor(param));
  entry += "}";
  return entry;
}

nlohmann::json BuildParamListMessage(const std::vector<const IParam*>& params)
{
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < params.size(); ++i)
  {
    if (!params[i])
      continue;
    // Only a non-finite range could make an entry unreadable; such an entry is left out
    // instead of failing the whole page-ready sequence.
    nlohmann::json entry = nlohmann::json::parse(WriteParamJson(*params[i], static_cast<int>(i)), nullptr, false);
    if (!entry.is_discarded())
      list.push_back(std::move(entry));
  }
  return nlohmann::json{{"id", "params"}, {"params", std::move(list)}};
}
