#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "tools/host/SharedLibrary.h"

// One class a module's factory offers, in host terms.
struct Vst3ClassEntry
{
  Steinberg::TUID cid{};
  Steinberg::int32 cardinality = 0;
  std::string category;
  std::string name;
  Steinberg::uint32 classFlags = 0;
  std::string subCategories;
  std::string vendor;
  std::string version;
  std::string sdkVersion;
};

struct Vst3FactoryEntry
{
  std::string vendor;
  std::string url;
  std::string email;
  Steinberg::int32 flags = 0;
};

// A loaded VST3 module: the bundle's binary for this platform, its entry point (ModuleEntry
// on Linux, InitDll on Windows), then the factory from GetPluginFactory. Unloads in reverse
// order. Not copyable.
class Vst3Module
{
public:
  // Accepts a bundle folder ("X.vst3", binary in Contents/x86_64-linux/X.so or
  // Contents/x86_64-win/X.vst3) or the path of the binary itself. Null with a message in `error` when anything fails.
  static std::unique_ptr<Vst3Module> Open(const std::string& path, std::string& error);

  ~Vst3Module();
  Vst3Module(const Vst3Module&) = delete;
  Vst3Module& operator=(const Vst3Module&) = delete;

  // The binary a bundle path stands for (the path itself when it is not a bundle folder).
  static std::string BinaryPathOf(const std::string& path);

  const std::string& BinaryPath() const { return mBinaryPath; }
  Steinberg::IPluginFactory* Factory() const { return mFactory; }
  // The raw entry point, for callers that check the factory's reference rules.
  using GetFactoryProc = Steinberg::IPluginFactory* (*)();
  GetFactoryProc GetPluginFactoryEntry() const { return mGetFactory; }

  Vst3FactoryEntry FactoryInfo() const;
  // Every class, with the richest information the factory version offers.
  std::vector<Vst3ClassEntry> Classes() const;
  // The first class of the audio-effect category, or null.
  static const Vst3ClassEntry* FindAudioEffect(const std::vector<Vst3ClassEntry>& classes);

  // A new instance of the class, as the requested interface; null on failure.
  template <typename Interface> Interface* CreateInstance(const Steinberg::TUID cid) const
  {
    void* obj = nullptr;
    if (!mFactory ||
        mFactory->createInstance(reinterpret_cast<const char*>(cid), Interface::iid, &obj) != Steinberg::kResultOk)
      return nullptr;
    return static_cast<Interface*>(obj);
  }

private:
  Vst3Module() = default;

  std::string mBinaryPath;
  SharedLibrary mLibrary;
  bool mEntered = false;
  GetFactoryProc mGetFactory = nullptr;
  Steinberg::IPluginFactory* mFactory = nullptr;
};

// Class ID as 32 hex digits, byte by byte in memory order.
std::string ClassIdToHex(const Steinberg::TUID cid);
