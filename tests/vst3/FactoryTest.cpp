/*
 * Exercises the bundle's VST3 factory and module entry points through the shared Bundle() fixture
 * and the instances NewInstance() creates. The tests cover the factory's reference counting, its
 * vendor and class descriptions as IPluginFactory and IPluginFactory2 report them, and refusal of
 * unknown class or interface ids. They also check the interfaces one component answers for, the
 * independence of instances made on two threads, and the parameter calls a generic editor relies
 * on. The last test drives the module's entry and exit exports against the entry the run itself
 * holds, and hands that entry back when it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "BundleTestSupport.h"
#include "format/vst3/Utf16Text.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "tools/host/SharedLibrary.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Compared bytewise with memcmp; on a mismatch the failure message prints the reported id through
// ClassIdToHex.
constexpr uint8_t kExpectedClassId[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                          0x42, 0x6E, 0x69, 0x78, 0x71, 0x44, 0x56, 0x54};

// Reads a reference count without changing it: with three references, addRef returns 4, release
// takes it back to 3, and the function returns 4 - 1 = 3.
uint32 RefCountOf(FUnknown* object)
{
  const uint32 count = object->addRef();
  object->release();
  return count - 1;
}
} // namespace

TEST(Vst3Factory, SecondRequestReturnsTheSameFactoryWithOneMoreReference)
{
  IPluginFactory* held = Bundle().Factory();
  const uint32 before = RefCountOf(held);
  // Calls the module's factory export directly; it must hand back the held factory with one more
  // reference, which the test releases below so the count returns to where it was.
  IPluginFactory* again = Bundle().GetPluginFactoryEntry()();
  ASSERT_EQ(again, held);
  EXPECT_EQ(RefCountOf(again), before + 1);
  again->release();
  EXPECT_EQ(RefCountOf(held), before);
}

TEST(Vst3Factory, DescribesTheVendorAndOneAudioEffectClass)
{
  const Vst3FactoryEntry factory = Bundle().FactoryInfo();
  EXPECT_EQ(factory.vendor, "Brenix");
  EXPECT_EQ(factory.flags, PFactoryInfo::kUnicode);
  EXPECT_FALSE(factory.url.empty());
  EXPECT_FALSE(factory.email.empty());

  const auto classes = Bundle().Classes();
  ASSERT_EQ(classes.size(), 1u);
  const Vst3ClassEntry& cls = classes[0];
  EXPECT_EQ(std::memcmp(cls.cid, kExpectedClassId, 16), 0) << ClassIdToHex(cls.cid);
  // 0x7FFFFFFF is the SDK's kManyInstances value: the host may create any number of instances.
  EXPECT_EQ(cls.cardinality, 0x7FFFFFFF);
  EXPECT_EQ(cls.category, "Audio Module Class");
  EXPECT_EQ(cls.name, "BrenixDravelune");
  EXPECT_EQ(cls.classFlags, 2u);
  EXPECT_EQ(cls.subCategories, "Fx|Equalizer");
  EXPECT_EQ(cls.vendor, "");
  EXPECT_EQ(cls.version, "1.0.1");
  EXPECT_EQ(cls.sdkVersion, "VST 3.7.12");
}

TEST(Vst3Factory, EveryFactoryVersionReportsTheSameClass)
{
  IPluginFactory* factory = Bundle().Factory();
  PClassInfo info1;
  ASSERT_EQ(factory->getClassInfo(0, &info1), kResultOk);
  EXPECT_EQ(std::memcmp(info1.cid, kExpectedClassId, 16), 0);
  EXPECT_STREQ(info1.name, "BrenixDravelune");

  void* obj = nullptr;
  ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, &obj), kResultOk);
  auto* factory2 = static_cast<IPluginFactory2*>(obj);
  PClassInfo2 info2;
  ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
  EXPECT_STREQ(info2.subCategories, "Fx|Equalizer");
  EXPECT_STREQ(info2.sdkVersion, "VST 3.7.12");
  // Index 1 lies past the only class, so the call must fail with kInvalidArgument.
  EXPECT_EQ(factory2->getClassInfo2(1, &info2), kInvalidArgument);
  factory2->release();
}

TEST(Vst3Factory, RefusesUnknownClassesAndInterfacesWithoutAnObject)
{
  IPluginFactory* factory = Bundle().Factory();
  TUID unknown = {1, 2, 3};
  // The out pointer starts non-null so that the check below proves createInstance clears it on
  // failure rather than leaving it untouched.
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_NE(factory->createInstance(reinterpret_cast<const char*>(unknown), IComponent::iid, &obj), kResultOk);
  EXPECT_EQ(obj, nullptr);
  // Reset to non-null for the same reason before the unknown interface id is tried.
  obj = reinterpret_cast<void*>(0x1);
  EXPECT_NE(factory->createInstance(reinterpret_cast<const char*>(EffectClass().cid),
                                    reinterpret_cast<const char*>(unknown), &obj),
            kResultOk);
  EXPECT_EQ(obj, nullptr);
}

TEST(Vst3Factory, OneObjectAnswersForEveryInterfaceOfTheEffect)
{
  auto instance = NewInstance();
  ASSERT_TRUE(instance);
  IComponent* component = instance->Component();
  for (const FUID* iid : {&IAudioProcessor::iid, &IEditController::iid, &IEditController2::iid, &IUnitInfo::iid,
                          &IProcessContextRequirements::iid, &IMidiMapping::iid, &ChannelContext::IInfoListener::iid,
                          &IConnectionPoint::iid, &IPluginBase::iid})
  {
    // Each successful queryInterface adds a reference, released below so the instance's count
    // stays balanced.
    void* obj = nullptr;
    EXPECT_EQ(component->queryInterface(*iid, &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    static_cast<FUnknown*>(obj)->release();
  }
  // The editor view, offered when the web-view helper runs here, embeds into X11 windows.
  if (IPlugView* view = instance->Controller()->createView(ViewType::kEditor))
  {
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    view->release();
  }
}

TEST(Vst3Factory, InstancesCreatedFromTwoThreadsAtOnceAreIndependent)
{
  std::unique_ptr<PluginInstance> first, second;
  // Both threads call NewInstance concurrently; the pointers are read only after both joins.
  std::thread a([&] { first = NewInstance(); });
  std::thread b([&] { second = NewInstance(); });
  a.join();
  b.join();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->Component(), second->Component());
  // A value set on the first instance must not reach the second, which still reports 1.0 for the
  // same parameter.
  ASSERT_EQ(first->Controller()->setParamNormalized(TestParams::kMix, 0.25), kResultOk);
  EXPECT_DOUBLE_EQ(first->Controller()->getParamNormalized(TestParams::kMix), 0.25);
  EXPECT_DOUBLE_EQ(second->Controller()->getParamNormalized(TestParams::kMix), 1.0);
}

// Any host may show its generic editor instead of the page (and one whose web-view helper
// is missing gets no view at all: tests/platform/linux): what that editor needs keeps working.
TEST(Vst3Editor, WithoutAWebViewHostsKeepTheirGenericEditor)
{
  auto instance = NewInstance();
  ASSERT_TRUE(instance);
  IEditController* controller = instance->Controller();
  EXPECT_EQ(controller->createView("Editor"), nullptr);

  // A generic editor needs only these calls: the parameter list, normalized get and set, and text
  // conversion in both directions.
  EXPECT_GE(instance->Parameters().size(), 14u);
  ASSERT_EQ(controller->setParamNormalized(TestParams::kAmount, 0.5), kResultOk);
  EXPECT_DOUBLE_EQ(controller->getParamNormalized(TestParams::kAmount), 0.5);
  EXPECT_FALSE(instance->ParamText(TestParams::kAmount, 0.5).empty());
  EXPECT_TRUE(instance->ParseParamText(TestParams::kAmount, "25"));
}

// Each platform's module entry and exit pair (InitDll/ExitDll on Windows, ModuleEntry/
// ModuleExit on Linux) keeps a balance, and the other platform's pair is not exported.
TEST(Vst3Factory, EntryAndExitKeepTheirBalance)
{
  // Makes sure the run's own entry exists before a second handle to the same binary is loaded.
  Bundle(); // entered once for the whole run
  SharedLibrary module;
  std::string error;
  ASSERT_TRUE(module.Load(Bundle().BinaryPath(), error)) << error;
#ifdef _WIN32
  const auto enter = reinterpret_cast<bool (*)()>(module.Symbol("InitDll"));
  const auto leave = reinterpret_cast<bool (*)()>(module.Symbol("ExitDll"));
  EXPECT_EQ(module.Symbol("ModuleEntry"), nullptr);
  EXPECT_EQ(module.Symbol("ModuleExit"), nullptr);
  const auto enterOnce = [&] {
    return enter();
  };
#else
  const auto enter = reinterpret_cast<bool (*)(void*)>(module.Symbol("ModuleEntry"));
  const auto leave = reinterpret_cast<bool (*)()>(module.Symbol("ModuleExit"));
  EXPECT_EQ(module.Symbol("InitDll"), nullptr);
  EXPECT_EQ(module.Symbol("ExitDll"), nullptr);
  // ModuleEntry takes the module handle and InitDll takes nothing; enterOnce hides that difference
  // from the checks below.
  const auto enterOnce = [&] {
    return enter(module.Handle());
  };
#endif
  ASSERT_TRUE(enter && leave);
  // Traced with the run's entry counted as one: entering makes two, the first leave drops it to
  // one, the second to zero, and a third leave has no entry to undo and returns false.
  EXPECT_TRUE(enterOnce());
  EXPECT_TRUE(leave());
  EXPECT_TRUE(leave()) << "the run's own entry";
  EXPECT_FALSE(leave()) << "an exit without an entry";
  // Re-entering restores the entry the rest of the run relies on.
  EXPECT_TRUE(enterOnce()); // the run's entry again
}
