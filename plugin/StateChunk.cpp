#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/BoundedJson.h"
#include "plugin/BrenixDravelune.h"
#include "plugin/JsonFields.h"
#include "plugin/PluginIdentity.h"

bool BrenixDravelune::WriteStateChunk(ByteChunk& chunk)
{
  try
  {
    nlohmann::json params = nlohmann::json::array();
    for (int i = 0; i < NParams(); ++i)
      params.push_back({{"id", i}, {"name", GetParam(i)->Name()}, {"value", GetParam(i)->Value()}});

    const nlohmann::json document = {{"params", std::move(params)},
                                     {"pluginVersion", kVersionText},
                                     {"runtimeContract", kRuntimeContract},
                                     {"schemaVersion", kStateSchemaVersion}};
    const std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    chunk.PutInt32LE(static_cast<int32_t>(text.size()));
    chunk.PutBytes(text.data(), static_cast<int>(text.size()));
    return chunk.Size() > 0;
  }
  catch (...)
  {
    return false;
  }
}

namespace
{
struct LengthPrefix
{
  int position = -1;   // just past the text as the prefix states it, or -1
  int32_t length = -1; // the prefix itself; -1 when the chunk holds none
  std::string text;    // the text, cut at its first zero byte; empty when unusable
};

// Reads the 32-bit little-endian length prefix at start. Positions are computed in 64 bits:
// a prefix whose end does not fit in an int gives no position at all.
LengthPrefix ReadLengthPrefix(const ByteChunk& chunk, int start)
{
  LengthPrefix prefix;
  if (start < 0 || static_cast<int64_t>(start) + 4 > chunk.Size())
    return prefix;
  chunk.GetInt32LE(prefix.length, start);
  const int64_t end = static_cast<int64_t>(start) + 4 + prefix.length;
  if (end < std::numeric_limits<int>::min() || end > std::numeric_limits<int>::max())
    return prefix;
  prefix.position = static_cast<int>(end);
  if (end <= chunk.Size() && prefix.length > 0)
  {
    const char* text = reinterpret_cast<const char*>(chunk.GetData()) + start + 4;
    prefix.text.assign(text, strnlen(text, static_cast<size_t>(prefix.length)));
  }
  return prefix;
}

// An "id" is taken as it stands: one beyond 32 bits does not wrap onto another parameter.
bool IsParamIndex(const nlohmann::json& id, int count)
{
  if (id.is_number_unsigned())
    return id.get<uint64_t>() < static_cast<uint64_t>(count);
  return id.is_number_integer() && id.get<int64_t>() >= 0 && id.get<int64_t>() < count;
}
} // namespace

int BrenixDravelune::ReadStateChunk(const ByteChunk& chunk, int startPos)
{
  const LengthPrefix prefix = ReadLengthPrefix(chunk, startPos);
  try
  {
    const nlohmann::json document = ParseBoundedJson(prefix.text);
    if (!document.is_object() || !document.contains("params") || !document["params"].is_array())
      throw std::runtime_error("Missing params array");

    // Name lookup; with duplicate names the lower index wins.
    std::map<std::string, int> indexByName;
    for (int i = 0; i < NParams(); ++i)
      indexByName.emplace(GetParam(i)->Name(), i);

    int restored = 0;
    for (const nlohmann::json& element : document["params"])
    {
      if (!element.is_object())
        continue;
      int index = -1;
      const auto id = element.find("id");
      if (id != element.end() && IsParamIndex(*id, NParams()))
        index = id->get<int>();
      else if (const auto name = element.find("name"); name != element.end() && name->is_string())
      {
        const auto found = indexByName.find(name->get<std::string>());
        if (found != indexByName.end())
          index = found->second;
      }
      if (index < 0 || !element.contains("value"))
        continue;

      IParam* param = GetParam(index);
      const double value = ReadJsonDouble(element, "value", param->Value());
      // A non-finite value never reaches a parameter; the element still counts.
      if (std::isfinite(value))
        param->Set(value);
      ++restored;
    }
    if (restored == 0)
      throw std::runtime_error("No valid params to restore");

    NotifyAllParametersChanged(kSourceRestore);
    mInfoDirty.exchange(true);
  }
  catch (...)
  {
    // Only the framework's own form (a zero prefix: the low half of the first double) falls
    // back to one double per parameter; any other damage leaves the parameters alone.
    if (prefix.length == 0 && static_cast<int64_t>(startPos) + 8 <= chunk.Size())
    {
      try
      {
        ReadParamValuesChunk(chunk, startPos);
      }
      catch (...)
      {}
    }
  }
  return prefix.position;
}
