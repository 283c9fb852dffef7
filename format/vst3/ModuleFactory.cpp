#include "format/vst3/ModuleFactory.h"

#include <mutex>

#include "format/vst3/ClassFactory.h"

namespace
{
std::mutex& SlotMutex()
{
  static std::mutex mutex;
  return mutex;
}

ClassFactory* gFactory = nullptr; // guarded by SlotMutex()
} // namespace

Steinberg::IPluginFactory* ModuleFactory::Acquire(MakeFactoryFunc make)
{
  std::lock_guard<std::mutex> guard(SlotMutex());
  // A factory whose count already reached zero is being destroyed on another thread:
  // it must not be revived, so a new one takes its place.
  if (gFactory && gFactory->TryAddRef())
    return gFactory;
  gFactory = make ? make() : nullptr;
  return gFactory;
}

void ModuleFactory::Forget(const ClassFactory* factory)
{
  std::lock_guard<std::mutex> guard(SlotMutex());
  if (gFactory == factory)
    gFactory = nullptr;
}
