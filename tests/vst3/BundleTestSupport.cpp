/*
 * Bundle opens the built VST3 bundle once into a function-local static, and EffectClass finds its
 * audio effect class; both abort the run when that fails. NewInstance builds instances from the
 * two and turns host re-entry into test failures. The state helpers split and build the chunk
 * layout: a 4-byte length, the JSON text, then a 4-byte trailing integer.
 */
#include "BundleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "pluginterfaces/vst/ivsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

Vst3Module& Bundle()
{
  // The lambda runs only on the first call. Aborting instead of returning null keeps every later
  // caller from dereferencing a missing module.
  static std::unique_ptr<Vst3Module> module = [] {
    std::string error;
    auto opened = Vst3Module::Open(DRAVELUNE_VST3_BUNDLE_PATH, error);
    if (!opened)
    {
      ADD_FAILURE() << "cannot open the built bundle: " << error;
      std::abort();
    }
    return opened;
  }();
  return *module;
}

const Vst3ClassEntry& EffectClass()
{
  static const std::vector<Vst3ClassEntry> classes = Bundle().Classes();
  const Vst3ClassEntry* effect = Vst3Module::FindAudioEffect(classes);
  if (!effect)
  {
    ADD_FAILURE() << "the bundle offers no audio effect class";
    std::abort();
  }
  return *effect;
}

std::unique_ptr<PluginInstance> NewInstance()
{
  std::string error;
  auto instance = PluginInstance::Create(Bundle(), EffectClass().cid, error);
  EXPECT_TRUE(instance) << error;
  if (!instance)
    return instance;
  // A host holding a lock while it calls in (Ardour does) would hang there for good.
  const auto reentered = [](const std::string& call) {
    ADD_FAILURE() << "the plug-in called the host back from inside the host's call: " << call;
  };
  // Re-entries recorded while the instance was being created, before the callback existed, are
  // reported first; later ones go through onReentry.
  for (const std::string& call : instance->Handler().Reentries())
    reentered(call);
  instance->Handler().onReentry = reentered;
  return instance;
}

ParamID HostBypassId(const PluginInstance& instance)
{
  const auto entry = instance.FindParameterWithFlag(ParameterInfo::kIsBypass);
  EXPECT_TRUE(entry.has_value());
  // Returning 0 when the flag is absent lets the test go on after the failure has been recorded.
  return entry ? entry->id : 0;
}

ParamID ProgramChangeId(const PluginInstance& instance)
{
  const auto entry = instance.FindParameterWithFlag(ParameterInfo::kIsProgramChange);
  EXPECT_TRUE(entry.has_value());
  return entry ? entry->id : 0;
}

bool SplitState(const std::vector<uint8_t>& bytes, StateParts& parts)
{
  if (bytes.size() < 8)
    return false;
  int32_t length = 0;
  // The length is read in host byte order, which is the order MakeState writes it in.
  std::memcpy(&length, bytes.data(), 4);
  // The size must be exactly length + 8. For example, 10 bytes of JSON need 18 bytes in all; a
  // negative length or any extra byte fails.
  if (length < 0 || bytes.size() != static_cast<size_t>(length) + 8)
    return false;
  parts.json.assign(reinterpret_cast<const char*>(bytes.data()) + 4, static_cast<size_t>(length));
  std::memcpy(&parts.trailing, bytes.data() + 4 + length, 4);
  return true;
}

std::vector<uint8_t> MakeState(const std::string& json, int32_t trailing)
{
  const auto length = static_cast<int32_t>(json.size());
  std::vector<uint8_t> bytes(json.size() + 8);
  std::memcpy(bytes.data(), &length, 4);
  std::memcpy(bytes.data() + 4, json.data(), json.size());
  std::memcpy(bytes.data() + 4 + json.size(), &trailing, 4);
  return bytes;
}

double JsonParamValue(const std::string& json, const std::string& name)
{
  const auto document = nlohmann::json::parse(json, nullptr, false);
  if (document.is_discarded() || !document.contains("params"))
    return std::numeric_limits<double>::quiet_NaN();
  for (const auto& entry : document["params"])
    if (entry.value("name", "") == name)
      return entry.value("value", std::numeric_limits<double>::quiet_NaN());
  return std::numeric_limits<double>::quiet_NaN();
}

float NoiseSample(uint32_t& seed)
{
  // A 32-bit LCG that wraps mod 2^32. Its top 24 bits divided by 2^24 fall in [0, 1), which the
  // subtraction shifts to [-0.5, 0.5).
  seed = seed * 1664525u + 1013904223u;
  return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
}
