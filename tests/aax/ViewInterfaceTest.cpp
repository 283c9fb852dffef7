/*
 * Covers how the BrenixDraveluneAax plug-in ties into the AAX view and message paths. Each
 * instance exposes a view interface of its own, AaxEditorGui passes the host's view container
 * through to it, and host context-menu requests are ignored. The last test installs a collecting
 * assertion handler around SelectAaxConfigurations to count the reports for configurations that
 * are left out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScopedSettingsFolder.h"
#include "format/aax/AaxConfigurations.h"
#include "format/aax/AaxEditorGui.h"
#include "format/aax/sdk/AaxAssert.h"
#include "plugin/BrenixDraveluneAax.h"

namespace
{
// Minimal container: only its address is compared, so GetPtr just returns this.
struct FakeViewContainer : AAX_IViewContainer
{
  void* GetPtr() override { return this; }
};

TEST(AaxViewInterface, TheEditorObjectReachesTheInstancesViewInterface)
{
  ScopedSettingsFolder settings;
  BrenixDraveluneAax first(InstanceInfo{});
  BrenixDraveluneAax second(InstanceInfo{});
  IAaxViewProvider& provider = first;
  ASSERT_NE(provider.ProvideAaxViewInterface(), nullptr);
  // Repeated calls give the same object, while a second instance gives a different one.
  EXPECT_EQ(provider.ProvideAaxViewInterface(), provider.ProvideAaxViewInterface());
  EXPECT_NE(provider.ProvideAaxViewInterface(), static_cast<IAaxViewProvider&>(second).ProvideAaxViewInterface());

  FakeViewContainer container;
  AaxEditorGui editor(first);
  editor.SetViewContainer(&container);
  EXPECT_EQ(first.ProvideAaxViewInterface()->GetViewContainer(), &container);
  EXPECT_EQ(editor.GetViewContainer(), &container);
  EXPECT_EQ(second.ProvideAaxViewInterface()->GetViewContainer(), nullptr);
  // Clearing the container through the editor clears it on the instance too.
  editor.SetViewContainer(nullptr);
  EXPECT_EQ(first.ProvideAaxViewInterface()->GetViewContainer(), nullptr);
}

// AAX has no host context menu: the page's request and the host-context tag do nothing.
TEST(AaxViewInterface, TheHostMenuRequestsDoNothing)
{
  ScopedSettingsFolder settings;
  BrenixDraveluneAax plugin(InstanceInfo{});
  EXPECT_EQ(plugin.GetEditorHost(), nullptr);
  // A right-click request from the page; with no editor host, it must be dropped without effect.
  plugin.OnPageMessage(R"({"msg":"CTXMFUI","paramIdx":4,"x":100,"y":50,"dpr":1.5,"ctrlTag":-1})");
  const unsigned char context[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // A 16-byte payload under the host-context tag; the false result says the message was not
  // handled.
  EXPECT_FALSE(plugin.HandleTaggedMessage(0x56535433, 0, 16, context));
}

std::vector<std::string> gReports;
void CollectReport(const char* condition) { gReports.emplace_back(condition); }

TEST(AaxConfigurationReport, AThirdConfigurationWithoutTypeIdsIsReportedAndLeftOut)
{
  gReports.clear();
  const AAX_AssertionHandler previous = AAX_SetAssertionHandler(CollectReport);
  // Of the four configurations in this text only two are kept, and each of the two left out is
  // reported; the eight-entry text also keeps two, with no report.
  const auto described = SelectAaxConfigurations("1-1 2-2 1-2 2-1");
  const auto ownText = SelectAaxConfigurations("1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2");
  AAX_SetAssertionHandler(previous);
  EXPECT_EQ(described.size(), 2u);
  EXPECT_EQ(ownText.size(), 2u);
  EXPECT_EQ(gReports.size(), 2u) << "one report per configuration left out, none for the plug-in's own text";
}
} // namespace
