// The built bundle's editor in a host of the project's own: a plain Xlib window, a run
// loop over poll with timers, and a frame that grants every resize. The module is loaded
// through its entry point and the editor opened the way Linux VST3 hosts open it.

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/keysym.h>

#include "HostPlugFrame.h"
#include "ProcessCensus.h"
#include "ScopedSettingsFolder.h"
#include "TestRunLoop.h"
#include "XHostWindow.h"
#include "XTestEnvironment.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tools/host/PluginInstance.h"
#include "tools/host/Vst3Module.h"

using namespace Steinberg;
using namespace std::chrono_literals;

namespace
{
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr Vst::ParamID kAmount = 0;

class EditorBundle : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!XTestEnvironment::Problem().empty())
      GTEST_SKIP() << XTestEnvironment::Problem();
#ifndef DRAVELUNE_HAS_EDITOR_PAGE
    GTEST_SKIP() << "the editor page is not part of this build: the checks need its colours and controls";
#endif
    std::string error;
    module = Vst3Module::Open(DRAVELUNE_VST3_BUNDLE_PATH, error);
    ASSERT_TRUE(module) << error;
    ASSERT_TRUE(host.Open(kWidth, kHeight));
    loop.extraFd = host.ConnectionFd();
    loop.onRound = [this] {
      host.Pump();
    };
  }
  void TearDown() override
  {
    CloseEditor();
    instance.reset();
  }

  void MakeInstance()
  {
    const auto classes = module->Classes();
    const Vst3ClassEntry* effect = Vst3Module::FindAudioEffect(classes);
    ASSERT_NE(effect, nullptr);
    std::string error;
    instance = PluginInstance::Create(*module, effect->cid, error);
    ASSERT_TRUE(instance) << error;
  }

  // Opens the editor and waits until the page shows its theme background.
  void OpenEditor()
  {
    view = instance->Controller()->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    ASSERT_EQ(view->setFrame(&frame), kResultTrue);
    ASSERT_EQ(
        view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(host.Window())), kPlatformTypeX11EmbedWindowID),
        kResultOk);
    ASSERT_TRUE(loop.RunUntil([&] { return !host.Children().empty(); }, 10s));
  }
  void CloseEditor()
  {
    if (!view)
      return;
    view->removed();
    view->setFrame(nullptr);
    view->release();
    view = nullptr;
  }
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s)
  {
    return loop.RunUntil(done, timeout);
  }

  ScopedSettingsFolder settings;
  std::unique_ptr<Vst3Module> module;
  std::unique_ptr<PluginInstance> instance;
  XHostWindow host;
  TestRunLoop loop;
  HostPlugFrame frame{loop, [this](int width, int height) {
                        XResizeWindow(host.Display(), host.Window(), static_cast<unsigned>(width),
                                      static_cast<unsigned>(height));
                        XSync(host.Display(), False);
                      }};
  IPlugView* view = nullptr;
};
} // namespace

// Points on the page at 1024 x 768: the space between the panels, and the cap of the
// Amount knob (its centre is kAmountKnob).
constexpr int kGapX = 340, kGapY = 430;
constexpr int kCapX = 52, kCapY = 553; // below the centre, where no indicator points
constexpr int kAmountKnobX = 52, kAmountKnobY = 539;
// Above the Amount knob's centre, where its indicator is at a value of 0.5.
constexpr int kAmountTopX = 52, kAmountTopY = 522;
constexpr XHostWindow::Rgb kLightBackground{250, 247, 242};
constexpr XHostWindow::Rgb kDarkBackground{5, 5, 5};
constexpr XHostWindow::Rgb kAmountCap{255, 205, 67};

// The page has painted and has the plug-in's values: before they arrive every indicator
// points up (a value of 0.5), which the tests never use for Amount. An unpainted window is
// black, and the page paints before its values arrive.
bool ShowsPluginValues(XHostWindow& host)
{
  return Near(host.Pixel(kCapX, kCapY), kAmountCap) && Near(host.Pixel(kAmountTopX, kAmountTopY), kAmountCap);
}

// How many pixels of a square around a point differ between two moments.
int ChangedPixels(const std::vector<XHostWindow::Rgb>& a, const std::vector<XHostWindow::Rgb>& b)
{
  int changed = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    changed += Near(a[i], b[i], 8) ? 0 : 1;
  return changed;
}

std::vector<XHostWindow::Rgb> Square(XHostWindow& host, int cx, int cy, int radius)
{
  std::vector<XHostWindow::Rgb> pixels;
  for (int y = cy - radius; y <= cy + radius; y += 3)
    for (int x = cx - radius; x <= cx + radius; x += 3)
      pixels.push_back(host.Pixel(x, y));
  return pixels;
}

TEST_F(EditorBundle, ThePageFollowsThePluginAndDrivesIt)
{
  settings.Write("preferences.json", R"({"dark":1})");
  MakeInstance();
  Vst::IEditController* controller = instance->Controller();
  // A value that is not Amount's default: the ready sequence must bring it to the page.
  ASSERT_EQ(controller->setParamNormalized(kAmount, 0.3), kResultOk);
  OpenEditor();
  ASSERT_TRUE(WaitFor([&] { return ShowsPluginValues(host) && Near(host.Pixel(kGapX, kGapY), kLightBackground); }));
  loop.RunFor(500ms);

  // A drag up on Amount starts from the plug-in's 0.3, not from the page's default (1.0).
  host.Drag(kAmountKnobX, kAmountKnobY, 0, -60, 12);
  ASSERT_TRUE(WaitFor([&] { return controller->getParamNormalized(kAmount) > 0.31; }, 5s));
  loop.RunFor(300ms);
  const double dragged = controller->getParamNormalized(kAmount);
  EXPECT_LT(dragged, 0.95);

  // A change from the host moves the knob on the page.
  const auto before = Square(host, kAmountKnobX, kAmountKnobY, 24);
  ASSERT_EQ(controller->setParamNormalized(kAmount, dragged > 0.5 ? 0.0 : 1.0), kResultOk);
  EXPECT_TRUE(WaitFor([&] { return ChangedPixels(before, Square(host, kAmountKnobX, kAmountKnobY, 24)) > 10; }, 5s));
}

TEST_F(EditorBundle, APageResizeReachesTheHostAndTheHelperWindowFollows)
{
  MakeInstance();
  OpenEditor();
  ASSERT_TRUE(WaitFor([&] { return ShowsPluginValues(host); }));
  loop.RunFor(300ms);
  // The resize handle in the page's bottom-right corner.
  host.Drag(1014, 758, -200, -150, 10);
  ASSERT_TRUE(WaitFor([&] { return !frame.resizes.empty(); }, 5s));
  loop.RunFor(500ms);
  const auto [width, height] = frame.resizes.back();
  EXPECT_LT(width, kWidth);
  EXPECT_LT(height, kHeight);
  ViewRect size;
  ASSERT_EQ(view->getSize(&size), kResultTrue);
  EXPECT_EQ(size.getWidth(), width);
  const auto children = host.Children();
  ASSERT_EQ(children.size(), 1u);
  int childWidth = 0, childHeight = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        return host.WindowSize(children[0], childWidth, childHeight) && childWidth == width && childHeight == height;
      },
      5s));
}

// Magenta points in a band of rows, sampled every other pixel: at the top of a 512 x 384
// editor none below the legend; scrolled to the bottom, mostly the Bypass button.
std::vector<std::pair<int, int>> MagentaPoints(XHostWindow& host, int fromY, int toY, int width)
{
  constexpr XHostWindow::Rgb kMagenta{255, 67, 205};
  std::vector<std::pair<int, int>> points;
  for (int y = fromY; y < toY; y += 2)
    for (int x = 0; x < width; x += 2)
      if (Near(host.Pixel(x, y), kMagenta, 10))
        points.push_back({x, y});
  return points;
}

// The smallest editor the handle allows: the page scrolls under the wheel (over a part that is
// no control) and its lowest control, Bypass, can be brought into view and used.
TEST_F(EditorBundle, TheSmallestEditorScrollsToItsLowestControl)
{
  constexpr Vst::ParamID kBypass = 13;
  MakeInstance();
  OpenEditor();
  ASSERT_TRUE(WaitFor([&] { return ShowsPluginValues(host); }));
  loop.RunFor(300ms);
  host.Drag(1014, 758, -714, -374, 10); // the handle, toward (300, 384): half the editor size
  ASSERT_TRUE(WaitFor([&] { return !frame.resizes.empty() && frame.resizes.back() == std::pair{512, 384}; }, 5s));
  const auto children = host.Children();
  ASSERT_EQ(children.size(), 1u);
  int childWidth = 0, childHeight = 0;
  ASSERT_TRUE(WaitFor([&] { return host.WindowSize(children[0], childWidth, childHeight) && childWidth == 512; }, 5s));
  loop.RunFor(500ms);
  EXPECT_TRUE(MagentaPoints(host, 192, 384, 512).empty());
  EXPECT_TRUE(host.Screenshot(XTestEnvironment::ArtifactsDir() + "/editor-512x384-top.png", 512, 384));

  host.Wheel(3, 192, 20); // the shell's margin
  ASSERT_TRUE(WaitFor([&] { return MagentaPoints(host, 192, 384, 512).size() > 200; }, 5s));
  loop.RunFor(500ms); // the scroll comes to rest
  EXPECT_TRUE(host.Screenshot(XTestEnvironment::ArtifactsDir() + "/editor-512x384-scrolled.png", 512, 384));
  // The median point lies on the button, whatever little magenta the logo below adds.
  auto points = MagentaPoints(host, 192, 384, 512);
  ASSERT_GT(points.size(), 200u);
  std::vector<int> xs, ys;
  for (const auto& [x, y] : points)
  {
    xs.push_back(x);
    ys.push_back(y);
  }
  std::nth_element(xs.begin(), xs.begin() + xs.size() / 2, xs.end());
  std::nth_element(ys.begin(), ys.begin() + ys.size() / 2, ys.end());
  host.Click(xs[xs.size() / 2], ys[ys.size() / 2]);
  EXPECT_TRUE(WaitFor([&] { return instance->Controller()->getParamNormalized(kBypass) > 0.5; }, 5s));
}

TEST_F(EditorBundle, TheSpaceBarOutsideTextFieldsReachesTheHostOnce)
{
  MakeInstance();
  OpenEditor();
  ASSERT_TRUE(WaitFor([&] { return ShowsPluginValues(host); }));
  loop.RunFor(300ms);
  host.Click(850, 650); // empty space in the routing panel
  host.PressKey(XK_a);
  host.PressKey(XK_space);
  EXPECT_TRUE(WaitFor([&] { return host.SentSpaceKeys() >= 1; }, 5s));
  loop.RunFor(500ms);
  EXPECT_EQ(host.SentSpaceKeys(), 1);
}

TEST_F(EditorBundle, ScreenshotsInBothThemes)
{
  for (const auto& [dark, name, background] :
       {std::tuple{2, "editor-dark.png", kDarkBackground}, std::tuple{1, "editor-light.png", kLightBackground}})
  {
    settings.Write("preferences.json", "{\"dark\":" + std::to_string(dark) + "}");
    MakeInstance();
    OpenEditor();
    EXPECT_TRUE(WaitFor([&] { return ShowsPluginValues(host) && Near(host.Pixel(kGapX, kGapY), background); })) << name;
    loop.RunFor(1s); // fonts and the chart settle
    EXPECT_TRUE(host.Screenshot(XTestEnvironment::ArtifactsDir() + "/" + name, kWidth, kHeight));
    CloseEditor();
    instance.reset();
  }
}

TEST_F(EditorBundle, TwentyOpenCloseCyclesLeaveNothingBehind)
{
  MakeInstance();
  ASSERT_TRUE(XTestEnvironment::WaitForNoDescendants(10s));
  const int descriptors = ProcessCensus::OpenDescriptors();
  for (int cycle = 0; cycle < 20; ++cycle)
  {
    OpenEditor();
    ASSERT_TRUE(WaitFor([&] { return ShowsPluginValues(host); })) << "cycle " << cycle;
    CloseEditor();
    loop.RunFor(50ms);
    EXPECT_TRUE(host.Children().empty()) << "cycle " << cycle;
  }
  EXPECT_EQ(loop.EventHandlers(), 0u);
  EXPECT_EQ(loop.Timers(), 0u);
  EXPECT_EQ(loop.ExtraRefs(), 0u);
  EXPECT_EQ(ProcessCensus::OpenDescriptors(), descriptors);
  EXPECT_TRUE(XTestEnvironment::WaitForNoDescendants(10s));
}

// A copy of the bundle whose helper is missing, not executable, or fails to start: no
// editor view is offered, and the host keeps its generic editor.
TEST(EditorBundleWithoutHelper, NoViewIsOfferedAndTheHostCarriesOn)
{
  namespace fs = std::filesystem;
  const fs::path built = fs::path(DRAVELUNE_VST3_BUNDLE_PATH) / "Contents" / "x86_64-linux";
  const fs::path root = fs::temp_directory_path() / ("dravelune-bundles-" + std::to_string(getpid()));
  ScopedSettingsFolder settings;
  for (const char* variant : {"missing", "not-executable", "fails"})
  {
    const fs::path bundle = root / variant / "BrenixDravelune.vst3";
    const fs::path binaries = bundle / "Contents" / "x86_64-linux";
    fs::create_directories(binaries);
    fs::copy_file(built / "BrenixDravelune.so", binaries / "BrenixDravelune.so", fs::copy_options::overwrite_existing);
    const fs::path helper = binaries / "dravelune-webview";
    if (std::string(variant) == "not-executable")
    {
      fs::copy_file(built / "dravelune-webview", helper, fs::copy_options::overwrite_existing);
      fs::permissions(helper, fs::perms::owner_read | fs::perms::owner_write);
    }
    else if (std::string(variant) == "fails")
      fs::copy_file("/bin/false", helper, fs::copy_options::overwrite_existing);

    std::string error;
    auto module = Vst3Module::Open(bundle.string(), error);
    ASSERT_TRUE(module) << error;
    const auto classes = module->Classes();
    auto instance = PluginInstance::Create(*module, Vst3Module::FindAudioEffect(classes)->cid, error);
    ASSERT_TRUE(instance) << error;
    EXPECT_EQ(instance->Controller()->createView(Vst::ViewType::kEditor), nullptr) << variant;
    // What a generic editor needs keeps working.
    ASSERT_EQ(instance->Controller()->setParamNormalized(kAmount, 0.5), kResultOk);
    EXPECT_DOUBLE_EQ(instance->Controller()->getParamNormalized(kAmount), 0.5);
    EXPECT_FALSE(instance->ParamText(kAmount, 0.5).empty());
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
}
