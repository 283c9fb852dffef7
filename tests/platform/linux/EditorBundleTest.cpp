// The built bundle's editor in a host of the project's own: a plain Xlib window, a run
// loop over poll with timers, and a frame that grants every resize. The module is loaded
// through its entry point and the editor opened the way Linux VST3 hosts open it.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "HostPlugFrame.h"
#include "ProcessCensus.h"
#include "ScopedSettingsFolder.h"
#include "TestEnvironment.h"
#include "TestRunLoop.h"
#include "TestSignals.h"
#include "XHostWindow.h"
#include "XTestEnvironment.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "tools/host/BlockRunner.h"
#include "tools/host/PluginInstance.h"
#include "tools/host/Vst3Module.h"

using namespace Steinberg;
using namespace std::chrono_literals;

namespace
{
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr Vst::ParamID kAmount = 0;
// The preset dialog's top edge (with the factory list, with one user preset), where it shows
// its colour over the darkened page.
constexpr int kDialogProbeX = 500, kFactoryDialogTop = 30, kUserDialogTop = 241;
constexpr XHostWindow::Rgb kDialogColour{244, 239, 230};
constexpr XHostWindow::Rgb kDialogBackdrop{100, 99, 96};

// A host's component handler that offers context menus and records where they open.
class MenuRecordingHandler final : public Vst::IComponentHandler, public Vst::IComponentHandler3
{
public:
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
  {
    *obj = nullptr;
    if (FUnknownPrivate::iidEqual(iid, FUnknown_iid) || FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler_iid))
      *obj = static_cast<Vst::IComponentHandler*>(this);
    else if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler3_iid))
      *obj = static_cast<Vst::IComponentHandler3*>(this);
    return *obj ? kResultOk : kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 2; }
  uint32 PLUGIN_API release() override { return 1; }
  tresult PLUGIN_API beginEdit(Vst::ParamID) override { return kResultOk; }
  tresult PLUGIN_API performEdit(Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
  tresult PLUGIN_API endEdit(Vst::ParamID) override { return kResultOk; }
  tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
  Vst::IContextMenu* PLUGIN_API createContextMenu(IPlugView*, const Vst::ParamID* paramId) override
  {
    menuParams.push_back(paramId ? static_cast<int>(*paramId) : -1);
    return new Menu(popups);
  }

  std::vector<int> menuParams;
  std::vector<std::pair<int, int>> popups;

private:
  class Menu final : public Vst::IContextMenu
  {
  public:
    explicit Menu(std::vector<std::pair<int, int>>& popups) : mPopups(popups) {}
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
      *obj = nullptr;
      return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++mRefs; }
    uint32 PLUGIN_API release() override
    {
      if (--mRefs == 0)
      {
        delete this;
        return 0;
      }
      return mRefs;
    }
    int32 PLUGIN_API getItemCount() override { return 0; }
    tresult PLUGIN_API getItem(int32, Item&, Vst::IContextMenuTarget**) override { return kResultFalse; }
    tresult PLUGIN_API addItem(const Item&, Vst::IContextMenuTarget*) override { return kResultOk; }
    tresult PLUGIN_API removeItem(const Item&, Vst::IContextMenuTarget*) override { return kResultOk; }
    tresult PLUGIN_API popup(UCoord x, UCoord y) override
    {
      mPopups.emplace_back(x, y);
      return kResultOk;
    }

  private:
    std::vector<std::pair<int, int>>& mPopups;
    uint32 mRefs = 1;
  };
};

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
  // The preset dialog has slid and faded in to where its top edge is at `top` and has stayed
  // there a moment: a click before its animation ends would find it ignoring "close".
  bool DialogInPlace(int top)
  {
    const auto inPlace = [&] {
      return Near(host.Pixel(kDialogProbeX, top + 1), kDialogColour) &&
             Near(host.Pixel(kDialogProbeX, top - 2), kDialogBackdrop);
    };
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline)
    {
      if (!WaitFor(inPlace, 15s))
        return false;
      if (!loop.RunUntil([&] { return !inPlace(); }, 150ms))
        return true; // held for 150 ms
    }
    return false;
  }

  ScopedSettingsFolder settings;
  // Declared before the instances that may hold it.
  MenuRecordingHandler menuHandler;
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
// The Amount field, the Lookahead switch, the MS Mode list, the preset dialog's button, its
// User tab and the Load buttons of its rows.
constexpr int kAmountFieldX = 140, kAmountFieldY = 550;
constexpr int kLookaheadX = 929, kLookaheadY = 504;
constexpr int kMsModeX = 772, kMsModeY = 570, kMsModeMenuY = 625;
constexpr int kPresetLoadX = 411, kPresetLoadY = 742;
constexpr int kUserTabX = 264, kUserTabY = 132;
constexpr int kPresetRowLoadX = 842, kClassicKickBassRowY = 237;
constexpr int kUserRowLoadX = 760, kUserRowLoadY = 403;
constexpr XHostWindow::Rgb kLoadButton{67, 205, 255};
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

// What the host heard, by kind and parameter: "B0 P0 E0 R4" (begin, one or more values,
// end, restart with its flags).
std::string Heard(const std::vector<ComponentHandler::Call>& calls)
{
  using Kind = ComponentHandler::Call::Kind;
  std::string text, last;
  for (const auto& call : calls)
  {
    const char letter = call.kind == Kind::kBegin     ? 'B'
                        : call.kind == Kind::kPerform ? 'P'
                        : call.kind == Kind::kEnd     ? 'E'
                                                      : 'R';
    std::string token(1, letter);
    token += std::to_string(call.kind == Kind::kRestart ? call.flags : static_cast<int>(call.id));
    if (token == last && call.kind == Kind::kPerform)
      continue;
    text += (text.empty() ? "" : " ") + token;
    last = token;
  }
  return text;
}

// Real pointer and keys on the page (XTest), the plug-in in its bundle, the project's host
// recording what reaches it. Each gesture starts from the state the one before left.
TEST_F(EditorBundle, EveryPageGestureReachesTheHostAsEdits)
{
  settings.Write("preferences.json", R"({"dark":1})");
  settings.Write("presets.json",
                 R"({"presets":[{"name":"Mine","savedAt":"2026-01-01T00:00:00.000Z",)"
                 R"("values":{"0":0.25,"3":0.5}}],"runtimeContract":"dravelune-mvp-v1","schemaVersion":1})");
  MakeInstance();
  Vst::IEditController* controller = instance->Controller();
  ComponentHandler& handler = instance->Handler();
  ASSERT_EQ(controller->setParamNormalized(kAmount, 0.3), kResultOk);
  OpenEditor();
  ASSERT_TRUE(WaitFor([&] { return ShowsPluginValues(host) && Near(host.Pixel(kGapX, kGapY), kLightBackground); }));
  loop.RunFor(500ms);

  constexpr Vst::ParamID kMix = 3, kLookahead = 9, kMsMode = 10, kAttack = 6, kRelease = 7;
  const auto amount = [&] {
    return controller->getParamNormalized(kAmount);
  };
  double before = 0.0; // Amount before each gesture
  struct Row
  {
    const char* gesture;
    std::function<void()> act;
    const char* heard;
    std::function<bool()> holds; // the plug-in's value afterwards
  };
  const Row rows[] = {
      {"drag", [&] { host.Drag(kAmountKnobX, kAmountKnobY, 0, -60, 12); }, "B0 P0 E0",
       [&] {
         return amount() > 0.31 && amount() < 0.95;
       }},
      // One notch is 2.5 %, stepped to a whole percent.
      {"wheel step down", [&] { host.Wheel(kAmountKnobX, kAmountKnobY, 1); }, "B0 P0 E0",
       [&] {
         return amount() < before && amount() > before - 0.04;
       }},
      // The two presses of a double click are gestures without a move.
      {"double click",
       [&] {
         host.Click(kAmountKnobX, kAmountKnobY);
         host.Click(kAmountKnobX, kAmountKnobY);
       },
       "B0 E0 B0 E0 B0 P0 E0",
       [&] {
         return amount() == 1.0;
       }},
      {"typed value",
       [&] {
         // The click selects the field's text; keys reach it once the page has the focus,
         // which the selection's colour shows.
         const auto unfocused = Square(host, kAmountFieldX, kAmountFieldY, 12);
         host.Click(kAmountFieldX, kAmountFieldY);
         EXPECT_TRUE(
             WaitFor([&] { return ChangedPixels(unfocused, Square(host, kAmountFieldX, kAmountFieldY, 12)) > 5; }, 5s));
         host.TypeText("40");
         host.PressKey(XK_Return);
       },
       "B0 P0 E0",
       [&] {
         return std::abs(amount() - 0.4) < 1e-12;
       }},
      {"switch", [&] { host.Click(kLookaheadX, kLookaheadY); }, "B9 P9 E9",
       [&] {
         return controller->getParamNormalized(kLookahead) == 1.0;
       }},
      {"list choice",
       [&] {
         // The click opens the list's menu, a window of its own over the panel below.
         const auto closed = Square(host, kMsModeX, kMsModeMenuY, 12);
         host.Click(kMsModeX, kMsModeY);
         EXPECT_TRUE(WaitFor([&] { return ChangedPixels(closed, Square(host, kMsModeX, kMsModeMenuY, 12)) > 10; }, 5s));
         host.PressKey(XK_Down);
         host.PressKey(XK_Return);
       },
       "B10 P10 E10",
       [&] {
         return controller->getParamNormalized(kMsMode) == 0.5;
       }},
      // Classic Kick-Bass changes Amount, Range, Sharpness, HP and LP Detector, and MS Mode
      // back to 0; its Lookahead is on already (the switch above). Then the re-read.
      {"factory preset",
       [&] {
         host.Click(kPresetLoadX, kPresetLoadY);
         EXPECT_TRUE(DialogInPlace(kFactoryDialogTop));
         host.Click(kPresetRowLoadX, kClassicKickBassRowY);
       },
       "B0 P0 E0 B1 P1 E1 B2 P2 E2 B4 P4 E4 B5 P5 E5 B10 P10 E10 R4",
       [&] {
         return amount() == 0.75;
       }},
      {"user preset",
       [&] {
         host.Click(kPresetLoadX, kPresetLoadY);
         EXPECT_TRUE(DialogInPlace(kFactoryDialogTop));
         host.Click(kUserTabX, kUserTabY);
         // The dialog shrinks around the one user preset.
         EXPECT_TRUE(DialogInPlace(kUserDialogTop));
         EXPECT_TRUE(WaitFor([&] { return Near(host.Pixel(kUserRowLoadX, kUserRowLoadY), kLoadButton); }));
         host.Click(kUserRowLoadX, kUserRowLoadY);
       },
       "B0 P0 E0 B3 P3 E3",
       [&] {
         return amount() == 0.25 && controller->getParamNormalized(kMix) == 0.5;
       }},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.gesture);
    handler.ClearCalls();
    before = amount();
    row.act();
    EXPECT_TRUE(WaitFor([&] { return Heard(handler.Calls()) == row.heard; }, 5s)) << Heard(handler.Calls());
    loop.RunFor(300ms); // nothing more follows
    EXPECT_EQ(Heard(handler.Calls()), row.heard);
    EXPECT_TRUE(row.holds()) << "Amount " << amount();
    // No dialog darkens the page any more: the next gesture finds it as the user would.
    EXPECT_TRUE(WaitFor([&] { return Near(host.Pixel(kGapX, kGapY), kLightBackground); }));
  }

  // Auto Time's write-back while the host plays a key: the host re-reads Attack and Release
  // and hears no edit.
  handler.ClearCalls();
  ASSERT_TRUE(instance->SetLayout(2, 2, 2));
  ASSERT_TRUE(instance->Start(48000, 512, false)); // the host reads the latency: nothing to tell
  BlockRunner runner(512, 2, 2, 2, false);
  Noise key(7);
  for (int block = 0; block < 20; ++block)
  {
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 512; ++i)
        runner.SetInput(BlockRunner::kSidechainBus, ch, i, 0.5 * key.Next());
    runner.Process(instance->Processor(), 512);
  }
  EXPECT_TRUE(WaitFor([&] { return Heard(handler.Calls()) == "R4"; }, 5s)) << Heard(handler.Calls());
  EXPECT_NE(controller->getParamNormalized(kAttack), 8.0 / 200.0);
  EXPECT_NE(controller->getParamNormalized(kRelease), 85.0 / 1995.0);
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

namespace
{
void RightClick(XHostWindow& host, int x, int y)
{
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  XTranslateCoordinates(host.Display(), host.Window(), DefaultRootWindow(host.Display()), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(host.Display(), DefaultScreen(host.Display()), rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(host.Display(), 3, True, CurrentTime);
  XTestFakeButtonEvent(host.Display(), 3, False, CurrentTime);
  XSync(host.Display(), False);
}
} // namespace

// A host that gives a display scale (as it does right after attaching): the window takes the
// editor's size times the scale, the page keeps its CSS size (its layout is the same, drawn
// larger), and what the page measures in CSS pixels reaches the host as window pixels.
TEST_F(EditorBundle, AtEachDisplayScaleGetSizeAndThePageAgree)
{
  MenuRecordingHandler& handler = menuHandler;
  for (const double scale : {1.0, 1.5, 2.0})
  {
    SCOPED_TRACE(scale);
    XResizeWindow(host.Display(), host.Window(), kWidth, kHeight);
    frame.resizes.clear();
    MakeInstance();
    ASSERT_EQ(instance->Controller()->setComponentHandler(&handler), kResultTrue);
    OpenEditor();
    FUnknownPtr<IPlugViewContentScaleSupport> scaling(view);
    ASSERT_TRUE(scaling);
    ASSERT_EQ(scaling->setContentScaleFactor(static_cast<float>(scale)), kResultTrue);
    const int width = static_cast<int>(kWidth * scale);
    const int height = static_cast<int>(kHeight * scale);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultTrue);
    EXPECT_EQ(size.getWidth(), width);
    EXPECT_EQ(size.getHeight(), height);
    const auto at = [scale](int cssPixels) {
      return static_cast<int>(cssPixels * scale);
    };
    // The page's own layout at 1024 x 768 CSS pixels, scaled.
    ASSERT_TRUE(WaitFor([&] {
      return Near(host.Pixel(at(kCapX), at(kCapY)), kAmountCap) &&
             Near(host.Pixel(at(kAmountTopX), at(kAmountTopY)), kAmountCap);
    }));
    int childWidth = 0, childHeight = 0;
    ASSERT_EQ(host.Children().size(), 1u);
    EXPECT_TRUE(host.WindowSize(host.Children()[0], childWidth, childHeight));
    EXPECT_EQ(childWidth, width);
    EXPECT_EQ(childHeight, height);
    loop.RunFor(300ms);
    EXPECT_TRUE(host.Screenshot(XTestEnvironment::ArtifactsDir() + "/editor-scale-" +
                                    std::to_string(static_cast<int>(scale * 100)) + ".png",
                                width, height));

    // A right click: the page reports CSS pixels and its pixel ratio, the host's menu opens
    // where the pointer is in window pixels.
    handler.popups.clear();
    RightClick(host, at(kAmountKnobX), at(kAmountKnobY));
    ASSERT_TRUE(WaitFor([&] { return !handler.popups.empty(); }, 5s));
    EXPECT_EQ(handler.menuParams.back(), static_cast<int>(kAmount));
    EXPECT_NEAR(handler.popups.back().first, at(kAmountKnobX), 1);
    EXPECT_NEAR(handler.popups.back().second, at(kAmountKnobY), 1);

    // The resize handle: the page asks for its CSS size, the host hears of window pixels,
    // and the window ends where the pointer let go.
    host.Drag(at(1014), at(758), at(-200), at(-150), 10);
    ASSERT_TRUE(WaitFor([&] { return !frame.resizes.empty() && frame.resizes.back().first <= at(814) + 2; }, 5s));
    loop.RunFor(300ms);
    ASSERT_EQ(view->getSize(&size), kResultTrue);
    EXPECT_EQ(std::make_pair(size.getWidth(), size.getHeight()), frame.resizes.back());
    EXPECT_NEAR(size.getWidth(), at(814), 2 * scale + 1);
    EXPECT_TRUE(WaitFor(
        [&] {
          return host.WindowSize(host.Children()[0], childWidth, childHeight) && childWidth == size.getWidth() &&
                 childHeight == size.getHeight();
        },
        5s));
    CloseEditor();
    instance.reset(); // before the handler goes
  }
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

// A screenshot series from attached() until a second after the page is complete: in every
// frame the places where the finished page shows its ground show either nothing of ours yet
// (the host's own window) or the ground of the preferences' theme, never the other theme's,
// a toolkit grey or white, or black; and wherever the page's content shows, it already has
// the plug-in's values. The frames that differ from the one before are kept as artifacts.
TEST_F(EditorBundle, TheEditorAppearsOnceInThePreferencesTheme)
{
  const std::vector<std::pair<int, int>> groundPoints = {{kGapX, kGapY}, {682, 430}, {250, 745}, {780, 745}};
  for (const auto& [dark, name, ground, other] : {std::tuple{1, "light", kLightBackground, kDarkBackground},
                                                  std::tuple{2, "dark", kDarkBackground, kLightBackground}})
  {
    SCOPED_TRACE(name);
    settings.Write("preferences.json", "{\"dark\":" + std::to_string(dark) + "}");
    MakeInstance();
    ASSERT_EQ(instance->Controller()->setParamNormalized(kAmount, 0.3), kResultOk);
    const XHostWindow::Rgb hostBackground = host.Pixel(kGapX, kGapY);
    const std::string dir = XTestEnvironment::ArtifactsDir() + "/first-second-" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    view = instance->Controller()->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(&frame), kResultTrue);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(
        view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(host.Window())), kPlatformTypeX11EmbedWindowID),
        kResultOk);
    std::optional<std::chrono::steady_clock::time_point> complete;
    std::vector<XHostWindow::Rgb> previous;
    int frames = 0, kept = 0;
    const auto keepGoing = [&] {
      const auto now = std::chrono::steady_clock::now();
      return now - start < 30s && (!complete || now - *complete < 1s);
    };
    while (keepGoing())
    {
      const auto at = std::chrono::steady_clock::now() - start;
      std::vector<XHostWindow::Rgb> points;
      for (const auto& [x, y] : groundPoints)
        points.push_back(host.Pixel(x, y));
      const auto cap = host.Pixel(kCapX, kCapY);
      const auto top = host.Pixel(kAmountTopX, kAmountTopY);
      ++frames;
      for (size_t i = 0; i < points.size(); ++i)
      {
        EXPECT_FALSE(Near(points[i], other)) << "frame " << frames << ": the other theme's ground at point " << i;
        EXPECT_TRUE(Near(points[i], ground, 3) || Near(points[i], hostBackground, 3))
            << "frame " << frames << ": neither the host's window nor the ground at point " << i << " (" << points[i].r
            << ", " << points[i].g << ", " << points[i].b << ")";
      }
      // The page's content shows only with its values: the Amount knob is never at its
      // pre-value middle position.
      if (Near(cap, kAmountCap))
      {
        EXPECT_TRUE(Near(top, kAmountCap)) << "frame " << frames << ": the page shows without its values";
      }
      points.push_back(cap);
      points.push_back(top);
      if (points.size() != previous.size() || ChangedPixels(points, previous) > 0)
      {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at).count();
        char file[64];
        std::snprintf(file, sizeof file, "/%03d-%05lldms.png", kept++, static_cast<long long>(ms));
        host.Screenshot(dir + file, kWidth, kHeight);
        previous = points;
      }
      if (!complete && Near(points[0], ground, 3) && ShowsPluginValues(host))
        complete = std::chrono::steady_clock::now();
      loop.RunFor(5ms);
    }
    EXPECT_TRUE(complete.has_value()) << "the page never appeared complete";
    CloseEditor();
    instance.reset();
  }
}

// Hosts such as Ardour hide the editor's window rather than remove the view when the user
// closes it: after the helper went away, showing the window again brings the page back, with
// the values the plug-in holds, without the host's help.
TEST_F(EditorBundle, AfterTheHelperWentAwayTheEditorIsBackWhenItsWindowShowsAgain)
{
  MakeInstance();
  Vst::IEditController* controller = instance->Controller();
  ASSERT_EQ(controller->setParamNormalized(kAmount, 0.3), kResultOk);
  OpenEditor();
  ASSERT_TRUE(WaitFor([&] { return ShowsPluginValues(host); }));
  const auto helper = [] {
    for (const auto& child : ProcessCensus::ChildrenOf(getpid()))
      if (child.name.rfind("dravelune-web", 0) == 0 && child.state != 'Z')
        return child.pid;
    return 0;
  };
  ASSERT_NE(helper(), 0);
  kill(helper(), SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return helper() == 0 && !ShowsPluginValues(host); }, 10s));
  // The value changes while no page is there to show it.
  ASSERT_EQ(controller->setParamNormalized(kAmount, 0.0), kResultOk);
  ASSERT_EQ(controller->setParamNormalized(kAmount, 0.3), kResultOk);

  XUnmapWindow(host.Display(), host.Window());
  XSync(host.Display(), False);
  loop.RunFor(200ms);
  EXPECT_EQ(helper(), 0) << "nothing starts while the window is hidden";
  XMapWindow(host.Display(), host.Window());
  XSync(host.Display(), False);
  EXPECT_TRUE(WaitFor([&] { return ShowsPluginValues(host); }, 20s));
  EXPECT_NE(helper(), 0);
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
    // This host is a child subreaper: once `removed` returns, nothing of the editor may be
    // left below it, running or unreaped.
    EXPECT_EQ(XTestEnvironment::ChildrenLeft(), "") << "cycle " << cycle;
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

// A copy of the bundle whose helper reads nothing until the test says so (a helper still
// starting on a busy machine): attached() returns while the helper has read nothing, and the
// page reaches it whole once it reads.
TEST(EditorBundleWithSlowHelper, AttachedReturnsWithoutWaitingForTheHelper)
{
  if (!XTestEnvironment::Problem().empty())
    GTEST_SKIP() << XTestEnvironment::Problem();
#ifndef DRAVELUNE_EDITOR_PAGE_PATH
  GTEST_SKIP() << "the editor page is not part of this build";
#else
  namespace fs = std::filesystem;
  const fs::path built = fs::path(DRAVELUNE_VST3_BUNDLE_PATH) / "Contents" / "x86_64-linux";
  const fs::path root = fs::temp_directory_path() / ("dravelune-slow-bundle-" + std::to_string(getpid()));
  const fs::path binaries = root / "BrenixDravelune.vst3" / "Contents" / "x86_64-linux";
  fs::create_directories(binaries);
  fs::copy_file(built / "BrenixDravelune.so", binaries / "BrenixDravelune.so", fs::copy_options::overwrite_existing);
  fs::copy_file(DRAVELUNE_FAKE_HELPER_PATH, binaries / "dravelune-webview", fs::copy_options::overwrite_existing);
  const fs::path go = root / "go";
  const fs::path received = root / "page.html";
  SetEnvironment("DRAVELUNE_FAKE_HELPER", "slow-start");
  SetEnvironment("DRAVELUNE_FAKE_HELPER_GO", go.string());
  SetEnvironment("DRAVELUNE_FAKE_HELPER_PAGE_OUT", received.string());
  {
    ScopedSettingsFolder settings;
    XHostWindow host;
    ASSERT_TRUE(host.Open(kWidth, kHeight));
    TestRunLoop loop;
    HostPlugFrame frame{loop};
    std::string error;
    auto module = Vst3Module::Open((root / "BrenixDravelune.vst3").string(), error);
    ASSERT_TRUE(module) << error;
    const auto classes = module->Classes();
    auto instance = PluginInstance::Create(*module, Vst3Module::FindAudioEffect(classes)->cid, error);
    ASSERT_TRUE(instance) << error;
    IPlugView* view = instance->Controller()->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(&frame), kResultTrue);
    ASSERT_EQ(
        view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(host.Window())), kPlatformTypeX11EmbedWindowID),
        kResultOk);
    // attached() has returned, and the helper has read nothing: it waits for this file.
    EXPECT_FALSE(fs::exists(received));
    std::ofstream(go.string()) << "go";
    EXPECT_TRUE(loop.RunUntil([&] { return fs::exists(received); }, 20s));
    std::ifstream page(DRAVELUNE_EDITOR_PAGE_PATH, std::ios::binary), got(received, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    const std::string actual((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
    EXPECT_GT(expected.size(), 100000u);
    EXPECT_TRUE(actual == expected) << actual.size() << " bytes of " << expected.size();
    view->removed();
    view->setFrame(nullptr);
    view->release();
  }
  UnsetEnvironment("DRAVELUNE_FAKE_HELPER");
  UnsetEnvironment("DRAVELUNE_FAKE_HELPER_GO");
  UnsetEnvironment("DRAVELUNE_FAKE_HELPER_PAGE_OUT");
  std::error_code ignored;
  fs::remove_all(root, ignored);
#endif
}
