/*
 * Builds plug-in objects one at a time behind a recursive mutex that is created on the first call.
 */
#include "plugin/PluginFactory.h"

#include <memory>
#include <mutex>

#include "plugin/BrenixDravelune.h"

namespace
{
std::recursive_mutex& FactoryLock()
{
  static std::recursive_mutex lock; // created on first use, destroyed at exit
  return lock;
}
} // namespace

BrenixDravelune* MakePluginObject(const InstanceInfo& info)
{
  std::lock_guard<std::recursive_mutex> guard(FactoryLock());
  // release hands the raw pointer to the caller, who then owns it.
  return std::make_unique<BrenixDravelune>(info).release();
}
