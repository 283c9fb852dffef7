#include <cstring>
#include <memory>

#include "format/vst3/ClassFactory.h"
#include "format/vst3/ModuleFactory.h"
#include "format/vst3/Vst3Effect.h"
#include "plugin/BrenixDravelune.h"
#include "plugin/PluginFactory.h"
#include "plugin/PluginIdentity.h"
#include "plugin/Vst3Factory.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

using namespace Steinberg;

namespace
{
constexpr const char* kFactoryUrl = "https://brenix.example/dravelune";
constexpr const char* kFactoryEmail = "support@brenix.example";
constexpr const char* kSubCategories = "Fx|Equalizer";
constexpr const char* kSdkVersionText = "VST 3.7.12";
constexpr uint32 kSimpleModeSupported = 2;

// The class ID in the byte order hosts see: the framework's two fixed words, then the maker
// and unique IDs, laid out as on the COM-compatible platform.
constexpr uint8_t kClassIdBytes[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                       0x42, 0x6E, 0x69, 0x78, 0x71, 0x44, 0x56, 0x54};

ClassFactory* MakeDraveluneFactory()
{
  auto factory = std::unique_ptr<ClassFactory, void (*)(ClassFactory*)>(
      new ClassFactory(kMakerName, kFactoryUrl, kFactoryEmail, PFactoryInfo::kUnicode),
      [](ClassFactory* f) { f->release(); });
  // Built once per process; thread-safe static initialisation.
  static const ClassDescription description = [] {
    ClassDescription d;
    std::memcpy(d.cid, kClassIdBytes, sizeof(d.cid));
    d.cardinality = PClassInfo::kManyInstances;
    d.category = kVstAudioEffectClass;
    d.name = kPluginName;
    d.classFlags = kSimpleModeSupported;
    d.subCategories = kSubCategories;
    d.vendor = "";
    d.version = kVersionText;
    d.sdkVersion = kSdkVersionText;
    d.create = &CreatePluginInstance;
    d.context = nullptr;
    return d;
  }();
  factory->RegisterClass(description);
  return factory.release();
}
} // namespace

// The one class's create function: the plug-in object, made under the factory lock, inside
// the single-object effect; returned as its audio-processor interface. Throws on failure.
FUnknown* CreatePluginInstance(void*)
{
  std::unique_ptr<PluginBase> plugin(MakePluginObject(InstanceInfo{}));
  auto* effect = new Vst3Effect(std::move(plugin));
  return static_cast<Vst::IAudioProcessor*>(effect);
}

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
  try
  {
    return ModuleFactory::Acquire(&MakeDraveluneFactory);
  }
  catch (...)
  {
    return nullptr;
  }
}
