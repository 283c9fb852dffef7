#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"

// Creates one object of a registered class; returns it with one reference held for the
// caller, or null. May throw: the factory catches.
using CreateInstanceFunc = Steinberg::FUnknown* (*)(void* context);

// Description of one class the factory offers. Texts are UTF-8 and cut to the SDK's field
// sizes when reported.
struct ClassDescription
{
  Steinberg::TUID cid{};
  Steinberg::int32 cardinality = Steinberg::PClassInfo::kManyInstances;
  std::string category;
  std::string name;
  Steinberg::uint32 classFlags = 0;
  std::string subCategories;
  std::string vendor;
  std::string version;
  std::string sdkVersion;
  CreateInstanceFunc create = nullptr;
  void* context = nullptr;
};

// The module's plug-in factory (versions 1 to 3 of the interface), with its own atomic
// reference count. Deleted when the last reference goes; it then tells the module slot.
class ClassFactory final : public Steinberg::IPluginFactory3
{
public:
  ClassFactory(const std::string& vendor, const std::string& url, const std::string& email, Steinberg::int32 flags);
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  void RegisterClass(const ClassDescription& description) { mClasses.push_back(description); }

  // Adds one reference unless the count has already reached zero (the factory is then
  // being destroyed and must not be handed out again).
  bool TryAddRef();

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override;
  Steinberg::uint32 PLUGIN_API release() override;

  Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
  Steinberg::int32 PLUGIN_API countClasses() override;
  Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid, void** obj) override;
  Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
  Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
  Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

private:
  ~ClassFactory();
  const ClassDescription* ClassAt(Steinberg::int32 index) const;

  std::atomic<Steinberg::uint32> mRefCount{1};
  std::string mVendor;
  std::string mUrl;
  std::string mEmail;
  Steinberg::int32 mFlags;
  std::vector<ClassDescription> mClasses;
};
