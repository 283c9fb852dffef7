/*
 * Tests the editor view that the effect builds around a platform web view, using fakes for each
 * host and platform piece. A host frame grants each resize at once, and a component handler may or
 * may not offer context menus. A fake platform makes web views that record pages, bounds, scales
 * and scripts in a shared PlatformLog. The EditorView fixture makes the effect and opens views in
 * the host's order: frame, optional scale, then attach. At teardown it requires terminate and one
 * release to bring the effect's count to zero. Other tests cover page-requested resizes, display
 * scale conversion, host context menus and their positions, and parameter changes from another
 * thread while the editor opens and closes.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ScopedSettingsFolder.h"
#include "format/vst3/EditorWebViewPlatform.h"
#include "format/vst3/HostContextMenu.h"
#include "format/vst3/Vst3Effect.h"
#include "format/vst3/Vst3ParamIds.h"
#include "plugin/BrenixDravelune.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// The only platform type FakePlatform accepts. Attaching with any other type, such as HWND, is
// refused.
constexpr const char* kTestPlatformType = "TestWindow";

// Each fake starts with one reference, owned by whoever made it. The last release deletes it.
// refCount is public so tests can check that references balance.
#define TEST_REFCOUNT                                                                                                  \
  uint32 PLUGIN_API addRef() override { return ++refCount; }                                                           \
  uint32 PLUGIN_API release() override                                                                                 \
  {                                                                                                                    \
    const uint32 count = --refCount;                                                                                   \
    if (count == 0)                                                                                                    \
      delete this;                                                                                                     \
    return count;                                                                                                      \
  }                                                                                                                    \
  uint32 refCount = 1;

// What the host's menus saw, kept outside the menus so that it outlives them.
struct MenuLog
{
  // paramId is only meaningful when hasParamId is set. It is 0 when the handler got a null
  // parameter pointer.
  struct Created
  {
    IPlugView* view;
    bool hasParamId;
    ParamID paramId;
  };
  std::vector<Created> created;
  std::vector<std::pair<int32, int32>> popups;
  // Counts RecordingContextMenu destructors, which is how a test sees that the effect released a
  // menu it was given.
  int destroyed = 0;
};

// A menu with no items and no extra interfaces. Only popup matters: it logs the device coordinates
// it was asked to show at.
class RecordingContextMenu final : public IContextMenu
{
public:
  explicit RecordingContextMenu(MenuLog& log) : mLog(log) {}
  ~RecordingContextMenu() { ++mLog.destroyed; }
  TEST_REFCOUNT
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override
  {
    *obj = nullptr;
    return kNoInterface;
  }
  int32 PLUGIN_API getItemCount() override { return 0; }
  tresult PLUGIN_API getItem(int32, Item&, IContextMenuTarget**) override { return kResultFalse; }
  tresult PLUGIN_API addItem(const Item&, IContextMenuTarget*) override { return kResultOk; }
  tresult PLUGIN_API removeItem(const Item&, IContextMenuTarget*) override { return kResultOk; }
  tresult PLUGIN_API popup(UCoord x, UCoord y) override
  {
    mLog.popups.emplace_back(x, y);
    return kResultOk;
  }

private:
  MenuLog& mLog;
};

// The host's component handler, with or without IComponentHandler3.
class FakeComponentHandler final : public IComponentHandler, public IComponentHandler3
{
public:
  // offersMenus decides whether queryInterface hands out IComponentHandler3 at all. makesMenus
  // decides whether createContextMenu returns a menu or nullptr.
  FakeComponentHandler(MenuLog& log, bool offersMenus, bool makesMenus)
      : mLog(log), mOffersMenus(offersMenus), mMakesMenus(makesMenus)
  {}
  TEST_REFCOUNT
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
  {
    *obj = nullptr;
    // Each interface pointer is cast to its own base, because the two bases give different
    // addresses. FUnknown is answered through IComponentHandler.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IComponentHandler::iid))
      *obj = static_cast<IComponentHandler*>(this);
    else if (mOffersMenus && FUnknownPrivate::iidEqual(iid, IComponentHandler3::iid))
      *obj = static_cast<IComponentHandler3*>(this);
    if (!*obj)
      return kNoInterface;
    // Each successful query adds a reference, which the caller must release. The menu test checks
    // that the count is back to one afterwards.
    addRef();
    return kResultOk;
  }
  tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
  tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
  tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
  tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
  IContextMenu* PLUGIN_API createContextMenu(IPlugView* view, const ParamID* paramId) override
  {
    // The request is logged before a menu is made, so a handler that makes none still shows that
    // it was asked.
    mLog.created.push_back({view, paramId != nullptr, paramId ? *paramId : 0});
    // A new menu carries its initial reference, which passes to the caller; releasing it
    // increments MenuLog::destroyed.
    return mMakesMenus ? new RecordingContextMenu(mLog) : nullptr;
  }

private:
  MenuLog& mLog;
  bool mOffersMenus;
  bool mMakesMenus;
};

// A host frame that grants every resize, as hosts do: onSize follows at once.
class FakePlugFrame final : public IPlugFrame
{
public:
  TEST_REFCOUNT
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override
  {
    *obj = nullptr;
    return kNoInterface;
  }
  tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override
  {
    resizes.emplace_back(newSize->getWidth(), newSize->getHeight());
    // onSize runs inside resizeView, so a resize the view asks for is already applied when the
    // request returns.
    return view->onSize(newSize);
  }
  std::vector<std::pair<int, int>> resizes;
};

// State shared by the platform, its web views and the test body, kept outside them so that it
// outlives them.
struct PlatformLog
{
  int created = 0;
  // Goes up in each FakeWebView constructor and down in each destructor. Zero means every web view
  // made was closed.
  int alive = 0;
  std::vector<std::string> pages;
  std::vector<std::vector<int>> bounds;
  std::vector<double> scales;
  std::vector<std::string> scripts;
  // Atomic because the host threads in the race tests may increment it while the UI thread runs.
  std::atomic<int> offUiThread{0};
  bool slowScripts = false;
  // Closing takes a while, as a web view's does on Linux.
  bool slowClose = false;
  std::optional<double> parentScale;
  // The async platform keeps the onCreated callback here instead of calling it, and the test calls
  // it later.
  std::function<void()> pendingCreatedHook;
  EditorWebViewArgs lastArgs;
};

// A web view that records what reaches it, and calls from another thread than the one that
// made it; with slowScripts it takes its time over each script, as a busy view does.
class FakeWebView final : public IPlatformWebView
{
public:
  explicit FakeWebView(PlatformLog& log) : mLog(log) { ++mLog.alive; }
  ~FakeWebView() override
  {
    // Makes closing slow, which widens the window in which another thread could reach a view that
    // is going away.
    if (mLog.slowClose)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --mLog.alive;
  }
  void LoadPageHtml(const std::string& html) override { mLog.pages.push_back(html); }
  void EvaluateJavaScript(const std::string& script) override
  {
    // mUiThread is the thread that constructed the view, so any script run from another thread is
    // counted.
    if (std::this_thread::get_id() != mUiThread)
      ++mLog.offUiThread;
    // With slowScripts each script is delayed and not recorded, so the scripts vector is only
    // filled in tests that leave it off.
    if (mLog.slowScripts)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    else
      mLog.scripts.push_back(script);
  }
  void SetBounds(int x, int y, int w, int h) override { mLog.bounds.push_back({x, y, w, h}); }
  void SetContentScale(double scale) override { mLog.scales.push_back(scale); }

private:
  PlatformLog& mLog;
  const std::thread::id mUiThread = std::this_thread::get_id();
};

// A platform web view that is made at once or, like WebView2, later.
class FakePlatform final : public IEditorWebViewPlatform
{
public:
  FakePlatform(PlatformLog& log, bool available, bool asynchronous)
      : mLog(log), mAvailable(available), mAsynchronous(asynchronous)
  {}
  bool IsAvailable() const override { return mAvailable; }
  bool SupportsPlatformType(FIDString type) const override { return std::string(type) == kTestPlatformType; }
  std::optional<double> ParentDisplayScale(void*, FIDString) const override { return mLog.parentScale; }
  // A synchronous platform calls onCreated before returning the view. An asynchronous one leaves
  // it pending, so no page loads until the test runs it.
  std::unique_ptr<IPlatformWebView> Create(const EditorWebViewArgs& args) override
  {
    ++mLog.created;
    mLog.lastArgs = args;
    auto view = std::make_unique<FakeWebView>(mLog);
    if (mAsynchronous)
      mLog.pendingCreatedHook = args.onCreated;
    else
      args.onCreated();
    return view;
  }

private:
  PlatformLog& mLog;
  bool mAvailable;
  bool mAsynchronous;
};

class EditorView : public ::testing::Test
{
protected:
  void MakeEffect(bool available = true, bool asynchronous = false)
  {
    // mPlugin stays a raw pointer to the plug-in while the effect owns it. Tests call page
    // messages on it directly.
    auto plugin = std::make_unique<BrenixDravelune>(InstanceInfo{});
    mPlugin = plugin.get();
    mEffect = new Vst3Effect(std::move(plugin), std::make_shared<FakePlatform>(platform, available, asynchronous));
    controller = static_cast<IEditController*>(mEffect);
    controller->initialize(nullptr);
  }
  void TearDown() override
  {
    // Only runs when MakeEffect did. Terminate must give back every reference the effect took, so
    // the fixture's single release must bring it to zero.
    if (controller)
    {
      controller->terminate();
      EXPECT_EQ(controller->release(), 0u) << "every reference on the effect came back";
    }
  }

  // A view created, given a frame, given a scale by the host when asked, and attached.
  IPlugView* OpenView(std::optional<double> hostScale = std::nullopt)
  {
    // The host's order: create, set the frame, optionally set a scale, then attach. Setting the
    // scale before attach lets the view size its first window without asking the frame.
    IPlugView* view = controller->createView(ViewType::kEditor);
    EXPECT_NE(view, nullptr);
    if (!view)
      return nullptr;
    EXPECT_EQ(view->setFrame(frame), kResultTrue);
    if (hostScale)
    {
      EXPECT_EQ(SetScale(view, static_cast<float>(*hostScale)), kResultTrue);
    }
    int parent = 0;
    EXPECT_EQ(view->attached(&parent, kTestPlatformType), kResultOk);
    return view;
  }

  static tresult SetScale(IPlugView* view, float scale)
  {
    FUnknownPtr<IPlugViewContentScaleSupport> scaling(view);
    // Returns kNoInterface for a view without scale support, so tests can tell that apart from a
    // refused value.
    return scaling ? scaling->setContentScaleFactor(scale) : kNoInterface;
  }
  static std::pair<int, int> Size(IPlugView* view)
  {
    ViewRect rect;
    EXPECT_EQ(view->getSize(&rect), kResultTrue);
    return {rect.getWidth(), rect.getHeight()};
  }

  void SetHandler(bool offersMenus, bool makesMenus = true)
  {
    handler = new FakeComponentHandler(menus, offersMenus, makesMenus);
    controller->setComponentHandler(handler);
    // From here on, handler is only valid while the effect holds it. Calling SetHandler again
    // replaces it.
    handler->release(); // the effect holds the only reference now
  }

  void RightClick(int paramIdx, double x, double y, double dpr)
  {
    // A right-click message as the page sends it. std::to_string formats each double with six
    // decimals, for example 100.000000.
    mPlugin->OnPageMessage(R"({"msg":"CTXMFUI","paramIdx":)" + std::to_string(paramIdx) + R"(,"x":)" +
                           std::to_string(x) + R"(,"y":)" + std::to_string(y) + R"(,"dpr":)" + std::to_string(dpr) +
                           R"(,"ctrlTag":-1})");
  }

  ScopedSettingsFolder settings;
  PlatformLog platform;
  MenuLog menus;
  // Created with one reference, which the fixture gives back in its destructor, after TearDown.
  FakePlugFrame* frame = new FakePlugFrame;
  FakeComponentHandler* handler = nullptr;
  IEditController* controller = nullptr;
  BrenixDravelune* mPlugin = nullptr;

  ~EditorView() override { frame->release(); }

private:
  Vst3Effect* mEffect = nullptr;
};

TEST_F(EditorView, OnlyTheEditorNameGivesAView)
{
  MakeEffect();
  // Only ViewType::kEditor makes a view, and refused names, including null, must not create a web
  // view.
  EXPECT_EQ(controller->createView("Editor"), nullptr);
  EXPECT_EQ(controller->createView(""), nullptr);
  EXPECT_EQ(controller->createView(nullptr), nullptr);
  EXPECT_EQ(platform.created, 0);
}

TEST_F(EditorView, NoViewWithoutAPlatformWebView)
{
  MakeEffect(false);
  EXPECT_EQ(controller->createView(ViewType::kEditor), nullptr);
}

TEST_F(EditorView, AttachLoadsThePageOnceAndRemovedClosesTheWebView)
{
  MakeEffect();
  IPlugView* view = controller->createView(ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported(kTestPlatformType), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(view->canResize(), kResultFalse);
  ViewRect size;
  ASSERT_EQ(view->getSize(&size), kResultTrue);
  EXPECT_EQ(size.getWidth(), 1024);
  EXPECT_EQ(size.getHeight(), 768);

  int parent = 0;
  // Refused attaches, with a foreign platform type or a null parent, make no web view. The next
  // line checks that.
  EXPECT_EQ(view->attached(&parent, kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(view->attached(nullptr, kTestPlatformType), kResultFalse);
  EXPECT_EQ(platform.created, 0);
  ASSERT_EQ(view->attached(&parent, kTestPlatformType), kResultOk);
  EXPECT_EQ(platform.created, 1);
  EXPECT_EQ(platform.lastArgs.parent, &parent);
  EXPECT_EQ(platform.lastArgs.width, 1024);
  EXPECT_EQ(platform.lastArgs.delegate, mPlugin);
  EXPECT_EQ(platform.pages.size(), 1u);
  EXPECT_NE(mPlugin->GetWebView(), nullptr);
  // A second attach to the same view is refused, and the page is loaded only once.
  EXPECT_EQ(view->attached(&parent, kTestPlatformType), kResultFalse) << "already attached";

  // removed closes the web view at once and clears the plug-in's pointer to it, before the view
  // itself is released.
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(platform.alive, 0);
  EXPECT_EQ(mPlugin->GetWebView(), nullptr);
  EXPECT_EQ(view->release(), 0u);
  EXPECT_EQ(platform.pages.size(), 1u);
}

TEST_F(EditorView, AnAsynchronousWebViewLoadsThePageWhenItExists)
{
  MakeEffect(true, true);
  IPlugView* view = OpenView();
  EXPECT_TRUE(platform.pages.empty());
  ASSERT_TRUE(platform.pendingCreatedHook);
  // Running the stored callback is what loads the page for an asynchronous web view.
  platform.pendingCreatedHook();
  EXPECT_EQ(platform.pages.size(), 1u);
  view->removed();
  view->release();
}

TEST_F(EditorView, PageResizeGoesThroughTheHostFrame)
{
  MakeEffect();
  IPlugView* view = OpenView();
  mPlugin->OnPageMessage(R"({"msg":"SAMFUI","msgTag":-99,"ctrlTag":-1,"data":"eyJ4Ijo4MDAsInkiOjYwMH0="})");
  // The page's resize request goes to the host frame, not straight to the web view. FakePlugFrame
  // then calls onSize, which sets the view size and the web view bounds.
  EXPECT_EQ(frame->resizes, (std::vector<std::pair<int, int>>{{800, 600}}));
  ViewRect size;
  view->getSize(&size);
  EXPECT_EQ(size.getWidth(), 800);
  EXPECT_EQ(size.getHeight(), 600);
  EXPECT_EQ(platform.bounds.back(), (std::vector<int>{0, 0, 800, 600}));

  // The host's own sizes are kept within the editor's limits.
  ViewRect tooSmall(0, 0, 10, 10000);
  // The host's size is clamped: the width of 10 rises to the minimum and the height of 10000 drops
  // to the maximum.
  EXPECT_EQ(view->checkSizeConstraint(&tooSmall), kResultTrue);
  EXPECT_EQ(tooSmall.getWidth(), 341);
  EXPECT_EQ(tooSmall.getHeight(), 2304);
  view->removed();
  view->release();
}

TEST_F(EditorView, ContextMenuOpensTheHostsMenuForTheParameter)
{
  MakeEffect();
  SetHandler(true);
  IPlugView* view = OpenView();
  // CSS position times device pixel ratio: 100 × 1.5 = 150 and 50 × 1.5 = 75, as the popup log
  // shows.
  RightClick(4, 100, 50, 1.5);
  ASSERT_EQ(menus.created.size(), 1u);
  EXPECT_EQ(menus.created[0].view, view);
  EXPECT_TRUE(menus.created[0].hasParamId);
  EXPECT_EQ(menus.created[0].paramId, 4u);
  EXPECT_EQ(menus.popups, (std::vector<std::pair<int32, int32>>{{150, 75}}));
  EXPECT_EQ(menus.destroyed, 1) << "the menu was released";

  // No parameter 99 (or 14) exists: the host is not asked for a menu at all.
  RightClick(99, 100, 50, 1.5);
  RightClick(14, 100, 50, 1.5);
  EXPECT_EQ(menus.created.size(), 1u);

  // A negative index asks for the host's general menu.
  RightClick(-1, 10, 20, 1);
  ASSERT_EQ(menus.created.size(), 2u);
  EXPECT_FALSE(menus.created[1].hasParamId);
  EXPECT_EQ(menus.popups.back(), std::make_pair(10, 20));
  EXPECT_EQ(menus.destroyed, 2);
  // One reference left, the effect's own: every query made for the menu was released.
  EXPECT_EQ(handler->refCount, 1u) << "the handler's references are balanced";

  view->removed();
  view->release();
}

TEST_F(EditorView, ContextMenuRequestsThatFindNoMenuDoNothing)
{
  MakeEffect();
  SetHandler(true);
  RightClick(4, 100, 50, 1.5);
  // Without a view there is no view to pass to createContextMenu, so nothing is asked of the host.
  EXPECT_TRUE(menus.created.empty()) << "before the first view";

  IPlugView* view = OpenView();
  view->removed();
  RightClick(4, 100, 50, 1.5);
  EXPECT_TRUE(menus.created.empty()) << "after the view was removed";
  view->release();
  RightClick(4, 100, 50, 1.5);
  EXPECT_TRUE(menus.created.empty()) << "after the view is gone";
}

TEST_F(EditorView, HostsWithoutMenusGetNone)
{
  MakeEffect();
  SetHandler(false);
  IPlugView* view = OpenView();
  RightClick(4, 100, 50, 1.5);
  EXPECT_TRUE(menus.created.empty());

  // Replaces the handler with one that offers menus but returns none. It is asked once, and
  // nothing pops up.
  SetHandler(true, false);
  RightClick(4, 100, 50, 1.5);
  EXPECT_EQ(menus.created.size(), 1u);
  EXPECT_TRUE(menus.popups.empty());
  view->removed();
  view->release();
}

TEST_F(EditorView, TerminateDropsTheComponentHandler)
{
  MakeEffect();
  SetHandler(true);
  handler->addRef();
  EXPECT_EQ(handler->refCount, 2u);
  controller->setComponentHandler(handler);
  // Setting the same handler again must not add a reference, or terminate would leave one behind.
  EXPECT_EQ(handler->refCount, 2u) << "setting the same handler again adds no reference";
  controller->terminate();
  EXPECT_EQ(handler->refCount, 1u);
  handler->release();
  // Initialized again so that TearDown's terminate and release run as after any other test.
  controller->initialize(nullptr);
}

TEST(HostMenuPosition, DevicePixelsAreFiniteAndWithin32Bits)
{
  constexpr int32 kMax = std::numeric_limits<int32>::max();
  constexpr int32 kMin = std::numeric_limits<int32>::min();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    float x, y, dpr;
    bool shown;
    int32 deviceX, deviceY;
  };
  // Positions are truncated toward zero (-10.7 gives -10) and clamped to the int32 range. A NaN or
  // infinite coordinate or ratio shows no menu.
  const Case cases[] = {
      {100, 50, 1.5f, true, 150, 75},
      {-10.7f, 3.9f, 1, true, -10, 3},
      {3e38f, -3e38f, 2, true, kMax, kMin}, // beyond float's range as a product, but not in double
      {1e10f, 1, 1, true, kMax, 1},
      {kNaN, 1, 1, false, 0, 0},
      {1, 1, kNaN, false, 0, 0},
      {kInf, 1, 1, false, 0, 0},
      {1, 1, kInf, false, 0, 0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " x " << c.dpr);
    const auto position = HostMenuPosition(c.x, c.y, c.dpr);
    ASSERT_EQ(position.has_value(), c.shown);
    if (c.shown)
    {
      EXPECT_EQ(position->first, c.deviceX);
      EXPECT_EQ(position->second, c.deviceY);
    }
  }
}

TEST_F(EditorView, HugeAndNaNPagePositionsOpenNothingOrClamp)
{
  MakeEffect();
  SetHandler(true);
  IPlugView* view = OpenView();
  mPlugin->OnPageMessage(R"({"msg":"CTXMFUI","paramIdx":1,"x":1e300,"y":1,"dpr":1})");
  EXPECT_TRUE(menus.created.empty()) << "1e300 is infinite as a single-precision value";
  // 3e38 × 3e38 overflows even a double-precision product, yet the menu still opens with both
  // coordinates clamped to the int32 maximum.
  mPlugin->OnPageMessage(R"({"msg":"CTXMFUI","paramIdx":1,"x":3e38,"y":3e38,"dpr":3e38})");
  EXPECT_EQ(menus.popups, (std::vector<std::pair<int32, int32>>{
                              {std::numeric_limits<int32>::max(), std::numeric_limits<int32>::max()}}));
  view->removed();
  view->release();
}
// The host changes parameters from another thread (setParamNormalized sends each value to the
// page) while the UI thread opens and closes the editor: no value reaches a view off the UI
// thread or after the view is gone.
TEST_F(EditorView, ClosingTheEditorWhileTheHostSetsParametersFromAnotherThread)
{
  MakeEffect();
  platform.slowScripts = true;
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  // The host thread sends parameter 0 values until stopped, each through setParamNormalized, which
  // forwards the value to any open page.
  std::thread host([&] {
    for (int i = 0; !stop.load(); ++i)
    {
      controller->setParamNormalized(0, (i % 100) / 100.0);
      ++sent;
      std::this_thread::sleep_for(std::chrono::microseconds(20)); // a host's pace, not a flood
    }
  });
  // Waits for the first value, so every opening overlaps the host thread's calls.
  while (sent.load() == 0)
    std::this_thread::yield();
  for (int opening = 0; opening < 50; ++opening)
  {
    IPlugView* view = OpenView();
    // JSREADY marks the page as ready, so values can be sent to it while the view is being
    // removed.
    mPlugin->OnPageMessage(R"({"msg":"JSREADY"})");
    view->removed();
    view->release();
    platform.pages.clear();
  }
  stop = true;
  host.join();
  // No script ran off the UI thread, and every web view made was destroyed.
  EXPECT_EQ(platform.offUiThread.load(), 0);
  EXPECT_EQ(platform.alive, 0);
}

// A host releases the view without removed() while another of its threads chooses programs:
// the view that is going (closing its web view) is never given a new reference, so it is
// deleted once.
TEST_F(EditorView, AViewReleasedWithoutRemovedIsNotBroughtBackByAnotherThread)
{
  MakeEffect();
  SetHandler(false);
  platform.slowClose = true;
  std::atomic<bool> stop{false};
  std::atomic<int> chosen{0};
  // The host thread switches between two program values, so each call is a program change.
  std::thread host([&] {
    for (int i = 0; !stop.load(); ++i)
    {
      controller->setParamNormalized(kProgramChangeParamId, i % 2 ? 0.1 : 0.0);
      ++chosen;
    }
  });
  while (chosen.load() == 0)
    std::this_thread::yield();
  for (int opening = 0; opening < 40; ++opening)
  {
    IPlugView* view = OpenView();
    mPlugin->OnPageMessage(R"({"msg":"JSREADY"})");
    // The view is released without removed(), so the release alone must close the web view.
    view->release();
  }
  stop = true;
  host.join();
  EXPECT_EQ(platform.alive, 0);
}

// Every opening has the UI timer: it serves the page calls other threads made, then the
// plug-in's idle tick, whose messages reach the page; it ends with the web view.
TEST_F(EditorView, TheUiTimerServesOtherThreadsAndRunsTheIdleTick)
{
  MakeEffect();
  FUnknownPtr<IAudioProcessor> processor(controller);
  ASSERT_TRUE(processor);
  ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
  ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
  IPlugView* view = OpenView();
  ASSERT_TRUE(platform.lastArgs.onTimer);
  mPlugin->OnPageMessage(R"({"msg":"JSREADY"})");
  platform.scripts.clear();

  // The value is set from another thread and joined, so any script it caused would already be
  // logged.
  std::thread([&] { controller->setParamNormalized(0, 0.25); }).join();
  EXPECT_TRUE(platform.scripts.empty()) << "a value from another thread waits for the timer";
  platform.lastArgs.onTimer();
  ASSERT_FALSE(platform.scripts.empty());
  // The first script the timer runs carries the queued value, formatted with six decimals.
  EXPECT_EQ(platform.scripts.front(), "SPVFD(0, 0.250000)");
  const auto runtime = std::count_if(platform.scripts.begin(), platform.scripts.end(),
                                     [](const std::string& s) { return s.rfind("SAMFD(90, ", 0) == 0; });
  EXPECT_EQ(runtime, 1) << "the idle tick's runtime message";
  EXPECT_EQ(platform.offUiThread.load(), 0);
  view->removed();
  view->release();
}

// The host's sizes are the window's pixels, the page's CSS pixels: the display scale that
// the host gives converts between them everywhere.
TEST_F(EditorView, TheHostsDisplayScaleSizesTheWindowAndKeepsThePageSize)
{
  MakeEffect();
  IPlugView* view = controller->createView(ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  // Zero, negative and NaN scales are refused as invalid arguments.
  for (float unusable : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(SetScale(view, unusable), kInvalidArgument);
  for (const double scale : {1.0, 1.5, 2.0})
  {
    SCOPED_TRACE(scale);
    EXPECT_EQ(SetScale(view, static_cast<float>(scale)), kResultTrue);
    // Before attach the size is the editor's CSS size times the scale: at 1.5 that is 1536 by
    // 1152.
    EXPECT_EQ(Size(view), std::make_pair(static_cast<int>(1024 * scale), static_cast<int>(768 * scale)));
  }
  view->release();

  for (const double scale : {1.0, 1.5, 2.0})
  {
    SCOPED_TRACE(scale);
    frame->resizes.clear();
    // Puts the editor back to 1024 by 768, because each pass below resizes it to 800 by 600.
    mPlugin->ResizeEditorFromPage(1024, 768);
    view = OpenView(scale);
    EXPECT_EQ(platform.lastArgs.width, 1024) << "the web view is made at the editor's CSS size";
    EXPECT_EQ(platform.lastArgs.scale, scale);
    EXPECT_TRUE(frame->resizes.empty()) << "the host knew the scale before it sized the window";

    // The page's resize handle asks for CSS pixels; the host hears of window pixels.
    mPlugin->OnPageMessage(R"({"msg":"SAMFUI","msgTag":-99,"ctrlTag":-1,"data":"eyJ4Ijo4MDAsInkiOjYwMH0="})");
    const std::pair<int, int> window{static_cast<int>(800 * scale), static_cast<int>(600 * scale)};
    EXPECT_EQ(frame->resizes, (std::vector<std::pair<int, int>>{window}));
    EXPECT_EQ(Size(view), window);
    EXPECT_EQ(platform.bounds.back(), (std::vector<int>{0, 0, window.first, window.second}));
    EXPECT_EQ(mPlugin->GetEditorWidth(), 800);

    // The host's limits are the editor's times the scale.
    ViewRect outside(0, 0, 10, 100000);
    EXPECT_EQ(view->checkSizeConstraint(&outside), kResultTrue);
    // At scale 1.5, 341 × 1.5 = 511.5, which lround takes to 512. The height limit becomes 2304 ×
    // 1.5 = 3456.
    EXPECT_EQ(outside.getWidth(), static_cast<int>(std::lround(341 * scale)));
    EXPECT_EQ(outside.getHeight(), static_cast<int>(2304 * scale));
    view->removed();
    view->release();
  }
}

// The host may change the scale while the editor is open (the window moved to another
// screen): the web view takes it and the host is asked for the window that keeps the page's
// CSS size.
TEST_F(EditorView, AScaleChangeWhileOpenResizesTheWindow)
{
  MakeEffect();
  IPlugView* view = OpenView();
  EXPECT_EQ(SetScale(view, 2.0f), kResultTrue);
  EXPECT_EQ(platform.scales, std::vector<double>{2.0});
  // Scale 2 asks the frame for 1024 × 2 by 768 × 2, keeping the page at its CSS size.
  EXPECT_EQ(frame->resizes, (std::vector<std::pair<int, int>>{{2048, 1536}}));
  EXPECT_EQ(Size(view), std::make_pair(2048, 1536));
  EXPECT_EQ(platform.bounds.back(), (std::vector<int>{0, 0, 2048, 1536}));
  EXPECT_EQ(SetScale(view, 2.0f), kResultTrue);
  EXPECT_EQ(frame->resizes.size(), 1u) << "an unchanged scale asks for nothing";

  // The host's own resize keeps its exact window size; the page's CSS size follows.
  ViewRect hostSize(0, 0, 1501, 1000);
  EXPECT_EQ(view->onSize(&hostSize), kResultTrue);
  EXPECT_EQ(platform.bounds.back(), (std::vector<int>{0, 0, 1501, 1000}));
  EXPECT_EQ(Size(view), std::make_pair(1501, 1000));
  // The CSS size follows the host's window: 1501 / 2 = 750.5 gives a width of 751, and 1000 / 2
  // gives a height of 500.
  EXPECT_EQ(mPlugin->GetEditorWidth(), 751);
  EXPECT_EQ(mPlugin->GetEditorHeight(), 500);
  view->removed();
  view->release();
}

// A host that gives no scale: the parent window's, where the platform can tell, and the host
// is asked for the window that scale takes. A scale the host gave wins.
TEST_F(EditorView, WithoutAScaleFromTheHostTheParentWindowsScaleHolds)
{
  MakeEffect();
  platform.parentScale = 1.5;
  IPlugView* view = OpenView();
  EXPECT_EQ(platform.lastArgs.scale, 1.5);
  // With no scale from the host, the parent's 1.5 applies after attach, so the frame is asked for
  // 1536 by 1152.
  EXPECT_EQ(frame->resizes, (std::vector<std::pair<int, int>>{{1536, 1152}}));
  EXPECT_EQ(Size(view), std::make_pair(1536, 1152));
  view->removed();
  view->release();

  frame->resizes.clear();
  view = OpenView(1.25);
  EXPECT_EQ(platform.lastArgs.scale, 1.25);
  // The host's 1.25 was known before attach, so no resize was needed and the parent's scale was
  // ignored.
  EXPECT_TRUE(frame->resizes.empty());
  view->removed();
  view->release();
}
} // namespace
