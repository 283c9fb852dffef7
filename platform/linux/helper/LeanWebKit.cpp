#include "platform/linux/helper/LeanWebKit.h"

#include <string>
#include <vector>

namespace
{
// The web process's own memory is about 100 to 150 MB with the editor page; beyond these
// shares of the limit WebKit releases caches (conservative) and collects harder (strict).
// Nothing is ever killed: the editor would go blank.
constexpr guint kMemoryLimitMb = 300;
constexpr double kConservativeShare = 0.5;
constexpr double kStrictShare = 0.7;

struct Variable
{
  const char* name;
  const char* value;
};

constexpr Variable kWebKitVariables[] = {
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    // The optimising compilers' code and profiles cost some 7 MB that a page this small
    // never repays; the baseline compiler stays.
    {"JSC_useDFGJIT", "0"},
    {"JSC_useFTLJIT", "0"},
};

std::vector<std::string>& SetForWebKit()
{
  static std::vector<std::string> names;
  return names;
}
} // namespace

namespace LeanWebKit
{
void PrepareEnvironment()
{
  for (const Variable& variable : kWebKitVariables)
    if (!g_getenv(variable.name) && g_setenv(variable.name, variable.value, FALSE))
      SetForWebKit().emplace_back(variable.name);
}

const std::vector<std::string>& VariablesSetForWebKit() { return SetForWebKit(); }

WebKitWebContext* NewWebContext(WebKitWebsiteDataManager* data)
{
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kMemoryLimitMb);
  // Each setter refuses a value on the wrong side of the other threshold, which starts at its
  // default (conservative 0.33, strict 0.5): the strict one has to move up first.
  webkit_memory_pressure_settings_set_strict_threshold(memory, kStrictShare);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, kConservativeShare);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void ApplySettings(WebKitSettings* settings)
{
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}
} // namespace LeanWebKit
