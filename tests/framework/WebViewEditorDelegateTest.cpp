#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingWebView.h"
#include "framework/Base64.h"
#include "framework/IParam.h"
#include "framework/WebViewEditorDelegate.h"

namespace
{
// A delegate over two parameters that records what the page asked of it.
class TestDelegate : public WebViewEditorDelegate
{
public:
  TestDelegate()
  {
    mParams[0].DefineInt("Amount", 100, 0, 100, "%");
    mParams[1].DefineDouble("Gain", 0, -12, 12, 0.1, "dB");
  }

  struct Forwarded
  {
    int msgTag, ctrlTag;
    std::vector<uint8_t> bytes;
  };
  std::vector<std::pair<int, double>> setFromPage;
  std::vector<Forwarded> forwarded;
  std::vector<int> keysDown;
  int keysUp = 0;
  int opened = 0;
  std::vector<int> gestures;
  std::vector<bool> visibilityChanges; // true: hidden

protected:
  int DelegateNumParams() const override { return 2; }
  const IParam* DelegateParam(int i) const override { return i >= 0 && i < 2 ? &mParams[i] : nullptr; }
  nlohmann::json BuildParamListMessage() const override
  {
    return {{"id", "params"}, {"params", nlohmann::json::array()}};
  }
  void HandleEditorOpened() override
  {
    ++opened;
    SendControlValueToPage(999, opened);
  }
  void HandleEditorVisibilityChanged(bool hidden) override { visibilityChanges.push_back(hidden); }
  void SetParameterFromPage(int i, double v) override { setFromPage.emplace_back(i, v); }
  void BeginParameterGesture(int i) override { gestures.push_back(i); }
  void EndParameterGesture(int i) override { gestures.push_back(-i - 1); }
  bool ForwardPageMessage(int msgTag, int ctrlTag, int size, const void* data) override
  {
    const auto* bytes = static_cast<const uint8_t*>(data);
    forwarded.push_back({msgTag, ctrlTag, std::vector<uint8_t>(bytes, bytes + size)});
    return true;
  }
  bool OnPageKeyDown(int keyCode, const std::string&, bool, bool, bool) override
  {
    keysDown.push_back(keyCode);
    return false;
  }
  void OnPageKeyUp() override { ++keysUp; }
  void OnContextMenuRequest(int i, float, float, float) override { contextMenus.push_back(i); }
  void RequestHostResize(int width, int height) override { hostResizes.emplace_back(width, height); }

public:
  std::vector<std::pair<int, int>> hostResizes;
  std::vector<int> contextMenus;

private:
  IParam mParams[2];
};

std::string ParamListCall()
{
  const std::string list = R"({"id":"params","params":[]})";
  return "SAMFD(-1, " + std::to_string((list.size() + 2) / 3 * 4 + 1) + ", \"" +
         Base64Encode(list.data(), list.size()) + "\")";
}

class Delegate : public ::testing::Test
{
protected:
  void SetUp() override { delegate.AttachWebView(&view); }
  RecordingWebView view;
  TestDelegate delegate;
};
} // namespace

TEST_F(Delegate, PageCallTexts)
{
  delegate.SendControlValueToPage(101, -120.0);
  delegate.SendArbitraryMsgToPage(300, 0, nullptr);
  const uint8_t four[] = {1, 2, 3, 4};
  delegate.SendArbitraryMsgToPage(90, 4, four);
  delegate.SendControlMsgToPage(7, 8, 3, "abc");
  delegate.SendMidiMsgToPage(0x190, 60, 127);
  delegate.SendParameterValueFromDelegate(0, 50.4, false);
  delegate.SendParameterValueFromDelegate(1, 0.25, true);
  delegate.SendParameterValueFromDelegate(1, 30.0, false);
  EXPECT_EQ(view.scripts, (std::vector<std::string>{
                              "SCVFD(101, -120.000000)",
                              "SAMFD(300, 1, \"\")",
                              "SAMFD(90, 9, \"AQIDBA==\")",
                              "SCMFD(7, 8, 5, \"YWJj\")",
                              "SMMFD(144, 60, 127)",
                              "SPVFD(0, 0.500000)",
                              "SPVFD(1, 0.250000)",
                              "SPVFD(1, 1.000000)",
                          }));
}

// A cut call would be invalid script: calls over the limit are not run at all, and the
// capacity the delegate reports is exactly what still fits.
TEST_F(Delegate, LongCallsAreNeverCutAndNothingRunsWithoutAView)
{
  delegate.mMaxJsStringLength = 40;
  const int capacity = delegate.MaxArbitraryMsgSize(300);
  ASSERT_GT(capacity, 0);
  delegate.SendArbitraryMsgToPage(300, capacity, std::string(capacity, 'x').data());
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_LE(view.scripts[0].size(), 40u);
  EXPECT_EQ(view.scripts[0].back(), ')');
  delegate.SendArbitraryMsgToPage(300, capacity + 3, std::string(capacity + 3, 'x').data());
  EXPECT_EQ(view.scripts.size(), 1u) << "an over-long call is dropped, not cut";

  delegate.mMaxJsStringLength = WebViewEditorDelegate::kDefaultMaxJsStringLength;
  const int full = delegate.MaxArbitraryMsgSize(300);
  delegate.SendArbitraryMsgToPage(300, full, std::string(full, 'x').data());
  ASSERT_EQ(view.scripts.size(), 2u);
  EXPECT_GT(view.scripts[1].size(), WebViewEditorDelegate::kDefaultMaxJsStringLength - 8u);

  delegate.AttachWebView(nullptr);
  delegate.SendControlValueToPage(101, 0.0);
  EXPECT_EQ(view.scripts.size(), 2u);
}

// "inf" and "nan" are not script numbers: such values never reach the page.
TEST_F(Delegate, NonFiniteNumbersAreNeverWrittenIntoPageCalls)
{
  const double infinity = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double value : {infinity, -infinity, nan})
  {
    delegate.SendControlValueToPage(101, value);
    delegate.SendParameterValueFromDelegate(0, value, true);
    delegate.SendParameterValueFromDelegate(1, value, false);
  }
  for (const std::string& script : view.scripts)
  {
    EXPECT_EQ(script.find("inf"), std::string::npos) << script;
    EXPECT_EQ(script.find("nan"), std::string::npos) << script;
  }
  delegate.SendParameterValueFromDelegate(1, 1e300, false);
  ASSERT_FALSE(view.scripts.empty());
  EXPECT_EQ(view.scripts.back(), "SPVFD(1, 1.000000)") << "huge finite values are clamped as usual";
}

// Integers beyond 32 bits would wrap onto another parameter or message tag: the message is
// dropped instead.
TEST_F(Delegate, IntegersBeyond32BitsAreRefused)
{
  const char* refused[] = {
      R"({"msg":"SPVFUI","paramIdx":4294967297,"value":0.5})",
      R"({"msg":"SPVFUI","paramIdx":-4294967295,"value":0.5})",
      R"({"msg":"SPVFUI","paramIdx":18446744073709551617,"value":0.5})",
      R"({"msg":"BPCFUI","paramIdx":4294967296})",
      R"({"msg":"SAMFUI","msgTag":4294967597,"ctrlTag":0,"data":""})",
      R"({"msg":"SAMFUI","msgTag":300,"ctrlTag":-4294967296,"data":""})",
      R"({"msg":"SAMFUI","msgTag":3e10,"ctrlTag":0,"data":""})",
      R"({"msg":"SKPFUI","keyCode":4294967328,"utf8":" ","S":false,"C":false,"A":false,"isUp":false})",
      R"({"msg":"CTXMFUI","paramIdx":4294967300,"x":1,"y":1,"dpr":1})",
  };
  for (const char* message : refused)
    delegate.OnPageMessage(message);
  EXPECT_TRUE(delegate.setFromPage.empty());
  EXPECT_TRUE(delegate.gestures.empty());
  EXPECT_TRUE(delegate.forwarded.empty());
  EXPECT_TRUE(delegate.keysDown.empty());
  EXPECT_TRUE(delegate.contextMenus.empty());

  delegate.OnPageMessage(R"({"msg":"CTXMFUI","paramIdx":-1,"x":1,"y":1,"dpr":1})");
  EXPECT_EQ(delegate.contextMenus, std::vector<int>{-1}) << "a negative index still asks for the general menu";
  delegate.OnPageMessage(R"({"msg":"SAMFUI","msgTag":2147483647,"ctrlTag":-2147483648,"data":""})");
  ASSERT_EQ(delegate.forwarded.size(), 1u) << "the 32-bit extremes themselves are fine";
  EXPECT_EQ(delegate.forwarded[0].msgTag, 2147483647);
  EXPECT_EQ(delegate.forwarded[0].ctrlTag, -2147483647 - 1);
}

// The host's menu is for one of the plug-in's parameters, or its general menu (a negative
// index); an index past the parameters names nothing the host knows and opens nothing.
TEST_F(Delegate, ContextMenusOnlyForParametersOrTheGeneralMenu)
{
  for (const char* index : {"0", "1", "-1", "-2147483648", "2", "99", "2147483647", "1.9"})
    delegate.OnPageMessage(std::string(R"({"msg":"CTXMFUI","paramIdx":)") + index + R"(,"x":1,"y":1,"dpr":1})");
  EXPECT_EQ(delegate.contextMenus, (std::vector<int>{0, 1, -1, -2147483647 - 1, 1}));
}

// Sizes from the page are CSS pixels, sizes of the host's window are its pixels: the view
// is placed in window pixels and told the scale.
TEST_F(Delegate, TheDisplayScaleConvertsBetweenPageAndWindowSizes)
{
  delegate.ResizeEditorFromPage(800, 600);
  ASSERT_TRUE(delegate.SetDisplayScale(1.5));
  EXPECT_EQ(view.scales, std::vector<double>{1.5});
  EXPECT_EQ(view.bounds, (std::vector<int>{0, 0, 1200, 900}));
  EXPECT_EQ(delegate.GetEditorWindowWidth(), 1200);
  EXPECT_FALSE(delegate.SetDisplayScale(1.5)) << "unchanged";
  for (double unusable : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(delegate.SetDisplayScale(unusable));
  EXPECT_EQ(delegate.GetDisplayScale(), 1.5);

  // The page's resize handle speaks CSS pixels; the host hears of them as such and the view
  // takes them at the scale.
  delegate.ResizeEditorFromPage(801, 601);
  EXPECT_EQ(view.bounds, (std::vector<int>{0, 0, 1202, 902}));
  EXPECT_EQ(delegate.hostResizes.back(), std::make_pair(801, 601));

  // The host's window size is kept exactly by the view; the CSS size follows to the nearest
  // pixel, and a window size the CSS size gives keeps it.
  delegate.SetEditorSizeFromHost(1201, 902);
  EXPECT_EQ(view.bounds, (std::vector<int>{0, 0, 1201, 902}));
  EXPECT_EQ(delegate.GetEditorWidth(), 801);
  EXPECT_EQ(delegate.GetEditorHeight(), 601);
  EXPECT_EQ(delegate.GetEditorWindowWidth(), 1201);
  delegate.SetEditorSizeFromHost(3000, 1);
  EXPECT_EQ(delegate.GetEditorWidth(), 2000);
  EXPECT_EQ(delegate.GetEditorHeight(), 1);

  ASSERT_TRUE(delegate.SetDisplayScale(100)) << "kept within the usable range";
  EXPECT_EQ(delegate.GetDisplayScale(), 4.0);
  EXPECT_EQ(view.bounds, (std::vector<int>{0, 0, 8000, 4}));
}

TEST_F(Delegate, DeeplyNestedMessagesAreRefused)
{
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  delegate.OnPageMessage(R"({"msg":"SPVFUI","paramIdx":1,"value":0.5,"x":)" + deep + "}");
  delegate.OnPageMessage(deep);
  EXPECT_TRUE(delegate.setFromPage.empty());
  delegate.OnPageMessage(R"({"msg":"SPVFUI","paramIdx":1,"value":0.5,"x":[[[[1]]]]})");
  EXPECT_EQ(delegate.setFromPage.size(), 1u) << "ordinary nesting passes";
}

TEST_F(Delegate, TaggedMessagesArriveDecodedWithTheirPadding)
{
  const std::string data = Base64Encode("hello", 5); // "aGVsbG8=": 8 characters
  delegate.OnPageMessage(R"({"msg":"SAMFUI","msgTag":999,"ctrlTag":-1,"data":")" + data + "\"}");
  ASSERT_EQ(delegate.forwarded.size(), 1u);
  EXPECT_EQ(delegate.forwarded[0].msgTag, 999);
  EXPECT_EQ(delegate.forwarded[0].ctrlTag, -1);
  EXPECT_EQ(delegate.forwarded[0].bytes, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', 0}));

  delegate.OnPageMessage(R"({"msg":"SAMFUI","msgTag":300,"ctrlTag":0,"data":""})");
  ASSERT_EQ(delegate.forwarded.size(), 2u);
  EXPECT_TRUE(delegate.forwarded[1].bytes.empty());
}

TEST_F(Delegate, MessagesWithMissingOrWrongMembersDoNothing)
{
  const char* ignored[] = {
      R"({"msg":"SAMFUI","msgTag":999,"ctrlTag":0,"data":5})",
      R"({"msg":"SAMFUI","msgTag":999,"ctrlTag":0})",
      R"({"msg":"SPVFUI","paramIdx":0,"value":"0.5"})",
      R"({"msg":"SPVFUI","paramIdx":2,"value":0.5})",
      R"({"msg":"SPVFUI","paramIdx":-1,"value":0.5})",
      R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":1,"C":false,"A":false,"isUp":false})",
      R"({"msg":"SSMFUI"})",
      R"({"msg":7})",
      R"("JSREADY")",
      R"([{"msg":"JSREADY"}])",
      "not json",
      "",
  };
  for (const char* message : ignored)
    delegate.OnPageMessage(message);
  EXPECT_TRUE(delegate.setFromPage.empty());
  EXPECT_TRUE(delegate.forwarded.empty());
  EXPECT_TRUE(delegate.keysDown.empty());
  EXPECT_EQ(delegate.opened, 0);
}

TEST_F(Delegate, ParameterMessagesReachTheirTargets)
{
  delegate.OnPageMessage(R"({"msg":"SPVFUI","paramIdx":1.9,"value":0.75})");
  delegate.OnPageMessage(R"({"msg":"SPVFUI","paramIdx":true,"value":1})");
  delegate.OnPageMessage(R"({"msg":"BPCFUI","paramIdx":1})");
  delegate.OnPageMessage(R"({"msg":"EPCFUI","paramIdx":1})");
  delegate.OnPageMessage(R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":false})");
  delegate.OnPageMessage(R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":true})");
  EXPECT_EQ(delegate.setFromPage, (std::vector<std::pair<int, double>>{{1, 0.75}, {1, 1.0}}));
  EXPECT_EQ(delegate.gestures, (std::vector<int>{1, -2}));
  EXPECT_EQ(delegate.keysDown, (std::vector<int>{32}));
  EXPECT_EQ(delegate.keysUp, 1);
}

TEST_F(Delegate, EveryReadyMessageRunsTheReadySequence)
{
  for (int run = 1; run <= 2; ++run)
  {
    delegate.OnPageMessage(R"({"msg":"JSREADY"})");
    EXPECT_TRUE(delegate.mWebViewReady.load());
    EXPECT_EQ(delegate.opened, run);
  }
  EXPECT_EQ(view.scripts, (std::vector<std::string>{ParamListCall(), "SCVFD(999, 1.000000)", ParamListCall(),
                                                    "SCVFD(999, 2.000000)"}));
}

// The platform's reports reach the plug-in's hook on changes only; each view attached starts
// shown, whatever the last one was; page calls still run while hidden.
TEST_F(Delegate, TheEditorIsHiddenWhileItsPlatformSaysSo)
{
  EXPECT_FALSE(delegate.IsEditorHidden());
  delegate.SetEditorHidden(false);
  delegate.SetEditorHidden(true);
  delegate.SetEditorHidden(true);
  EXPECT_TRUE(delegate.IsEditorHidden());
  delegate.SendControlValueToPage(1, 0.5);
  EXPECT_EQ(view.scripts.back(), "SCVFD(1, 0.500000)");
  delegate.SetEditorHidden(false);
  delegate.SetEditorHidden(true);
  EXPECT_EQ(delegate.visibilityChanges, (std::vector<bool>{true, false, true}));

  delegate.AttachWebView(nullptr);
  EXPECT_FALSE(delegate.IsEditorHidden());
  RecordingWebView next;
  delegate.AttachWebView(&next);
  EXPECT_FALSE(delegate.IsEditorHidden());
  EXPECT_EQ(delegate.visibilityChanges.size(), 3u);
}

TEST_F(Delegate, ResizeFromThePageTellsTheHostOnlyOfChanges)
{
  delegate.ResizeEditorFromPage(800, 600);
  delegate.ResizeEditorFromPage(800, 600);
  EXPECT_EQ(view.bounds, (std::vector<int>{0, 0, 800, 600}));
  EXPECT_EQ(delegate.hostResizes, (std::vector<std::pair<int, int>>{{800, 600}}));
  EXPECT_EQ(delegate.GetEditorWidth(), 800);
  EXPECT_EQ(delegate.GetEditorHeight(), 600);
}

// Where the web view drops scripts while the page loads, page calls wait for the first ready
// report and then run oldest first, after the parameter list and before the values the
// editor-opened hook sends; later calls run at once.
TEST_F(Delegate, QueuedPageCallsRunAfterTheFirstReadyReport)
{
  delegate.SetQueueScriptsUntilReady(true);
  delegate.SendControlValueToPage(101, -1.0);
  delegate.SendControlValueToPage(102, -2.0);
  EXPECT_TRUE(view.scripts.empty());
  delegate.OnPageMessage(R"({"msg":"JSREADY"})");
  delegate.SendControlValueToPage(103, -3.0);
  EXPECT_EQ(view.scripts, (std::vector<std::string>{ParamListCall(), "SCVFD(101, -1.000000)", "SCVFD(102, -2.000000)",
                                                    "SCVFD(999, 1.000000)", "SCVFD(103, -3.000000)"}));
}

namespace
{
// What one opening's web view saw, kept outside the view so that it outlives it.
struct ViewLog
{
  std::atomic<int> scripts{0};
  std::atomic<int> offUiThread{0};
};

// A web view that takes its time over every script, as a busy platform view does, and notes
// calls that come from another thread than the one that attached it.
class SlowWebView final : public IPlatformWebView
{
public:
  explicit SlowWebView(ViewLog& log) : mLog(log) {}
  void LoadPageHtml(const std::string&) override {}
  void EvaluateJavaScript(const std::string& script) override
  {
    if (std::this_thread::get_id() != mUiThread)
      ++mLog.offUiThread;
    std::this_thread::sleep_for(std::chrono::microseconds(50)); // the work of a real view
    mLast = script;
    ++mLog.scripts;
  }
  void SetBounds(int, int, int, int) override {}

private:
  ViewLog& mLog;
  const std::thread::id mUiThread = std::this_thread::get_id();
  std::string mLast;
};
} // namespace

// The host closes the editor on the UI thread while another thread sends parameter values
// (as a host's setParamNormalized does): no page call may reach a view after it was
// detached, and none reaches a view off the UI thread.
TEST(DelegateThreads, ClosingTheEditorWhileAnotherThreadSendsValues)
{
  for (const bool queueUntilReady : {false, true})
  {
    SCOPED_TRACE(queueUntilReady ? "scripts held until ready" : "scripts run at once");
    TestDelegate delegate;
    delegate.SetQueueScriptsUntilReady(queueUntilReady);
    ViewLog log;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread host([&] {
      while (!stop.load())
      {
        delegate.SendParameterValueFromDelegate(0, 0.5, true);
        ++sent;
        std::this_thread::sleep_for(std::chrono::microseconds(20)); // a host's pace, not a flood
      }
    });
    while (sent.load() == 0)
      std::this_thread::yield();
    for (int opening = 0; opening < 300; ++opening)
    {
      auto view = std::make_unique<SlowWebView>(log);
      delegate.AttachWebView(view.get());
      delegate.OnPageMessage(R"({"msg":"JSREADY"})");
      delegate.ServeCrossThreadPageCalls(); // the UI timer
      delegate.AttachWebView(nullptr);
      view.reset();
    }
    stop = true;
    host.join();
    EXPECT_EQ(log.offUiThread.load(), 0);
    EXPECT_GT(log.scripts.load(), 0);
  }
}

// A web view whose next script on the UI thread blocks until released, as a web view busy
// with a large page does.
class BlockingWebView final : public IPlatformWebView
{
public:
  void LoadPageHtml(const std::string&) override {}
  void EvaluateJavaScript(const std::string& script) override
  {
    std::unique_lock<std::mutex> lock(mMutex);
    scripts.push_back(script);
    entered = true;
    mChanged.notify_all();
    mChanged.wait(lock, [&] { return released; });
  }
  void SetBounds(int, int, int, int) override {}
  void WaitUntilEntered()
  {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [&] { return entered; });
  }
  void Release()
  {
    std::lock_guard<std::mutex> lock(mMutex);
    released = true;
    mChanged.notify_all();
  }

  std::vector<std::string> scripts; // read once the UI thread is done
  bool entered = false;
  bool released = false;

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
};

// A page call from another thread neither waits for the UI thread nor touches the view: it
// waits in the delegate's queue until the UI timer serves it, in order; a detached view's
// queue is dropped.
TEST(DelegateThreads, CallsFromOtherThreadsWaitForTheTimerWithoutWaitingForTheUiThread)
{
  TestDelegate delegate;
  BlockingWebView view;
  std::promise<void> uiThreadDone;
  std::thread ui([&] {
    delegate.AttachWebView(&view);
    delegate.SendControlValueToPage(1, 0.0); // blocks in the view until released
    delegate.ServeCrossThreadPageCalls();
    delegate.AttachWebView(nullptr);
    uiThreadDone.set_value();
  });
  view.WaitUntilEntered();
  // The UI thread is inside the view: these must return all the same.
  auto other = std::async(std::launch::async, [&] {
    delegate.SendControlValueToPage(2, 0.0);
    delegate.SendParameterValueFromDelegate(1, 0.25, true);
    delegate.ServeCrossThreadPageCalls(); // not the UI thread: serves nothing
  });
  const bool returned = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  view.Release();
  ui.join();
  EXPECT_TRUE(returned) << "a page call from another thread waited for the UI thread";
  EXPECT_EQ(view.scripts, (std::vector<std::string>{"SCVFD(1, 0.000000)", "SCVFD(2, 0.000000)", "SPVFD(1, 0.250000)"}));

  // Detached: calls from any thread go nowhere, and nothing queued survives a new opening.
  RecordingWebView next;
  std::thread([&] { delegate.SendControlValueToPage(3, 0.0); }).join();
  delegate.AttachWebView(&next);
  delegate.ServeCrossThreadPageCalls();
  EXPECT_TRUE(next.scripts.empty());
  std::thread([&] { delegate.SendControlValueToPage(4, 0.0); }).join();
  delegate.AttachWebView(nullptr);
  delegate.AttachWebView(&next);
  delegate.ServeCrossThreadPageCalls();
  EXPECT_TRUE(next.scripts.empty()) << "calls queued for a closed editor were dropped";
  delegate.AttachWebView(nullptr);
}

// Where calls wait for the page's first ready report, those from other threads join the same
// queue once the UI timer has served them.
TEST(DelegateThreads, CallsFromOtherThreadsWaitForThePageToo)
{
  TestDelegate delegate;
  RecordingWebView view;
  delegate.SetQueueScriptsUntilReady(true);
  delegate.AttachWebView(&view);
  std::thread([&] { delegate.SendControlValueToPage(1, 0.0); }).join();
  delegate.ServeCrossThreadPageCalls();
  EXPECT_TRUE(view.scripts.empty());
  delegate.OnPageMessage(R"({"msg":"JSREADY"})");
  ASSERT_EQ(view.scripts.size(), 3u);
  EXPECT_EQ(view.scripts[1], "SCVFD(1, 0.000000)");
  std::thread([&] { delegate.SendControlValueToPage(2, 0.0); }).join();
  EXPECT_EQ(view.scripts.size(), 3u);
  delegate.ServeCrossThreadPageCalls();
  EXPECT_EQ(view.scripts.back(), "SCVFD(2, 0.000000)");
  delegate.AttachWebView(nullptr);
}

// Calls held for a page that never got ready end with it: after an editor closed before its
// page was ready, or an opening that failed (no view ever attached), host changes pile up
// nowhere and the next page gets only its own ready sequence. A page that takes long holds
// only the newest calls.
TEST(DelegateHeldCalls, HeldCallsEndWithTheirPage)
{
  for (const bool earlyClose : {true, false})
  {
    SCOPED_TRACE(earlyClose ? "closed before ready" : "the opening failed");
    TestDelegate delegate;
    delegate.SetQueueScriptsUntilReady(true);
    RecordingWebView first;
    if (earlyClose)
    {
      delegate.AttachWebView(&first);
      delegate.SendParameterValueFromDelegate(0, 0.5, true);
      delegate.AttachWebView(nullptr);
    }
    for (int i = 0; i < 200000; ++i)
      delegate.SendParameterValueFromDelegate(i % 2, (i % 100) / 100.0, true);
    std::thread([&] {
      for (int i = 0; i < 1000; ++i)
        delegate.SendControlValueToPage(101, -i);
    }).join();
    EXPECT_TRUE(first.scripts.empty());

    RecordingWebView next;
    delegate.AttachWebView(&next);
    delegate.ServeCrossThreadPageCalls();
    delegate.OnPageMessage(R"({"msg":"JSREADY"})");
    EXPECT_EQ(next.scripts, (std::vector<std::string>{ParamListCall(), "SCVFD(999, 1.000000)"}));
    delegate.AttachWebView(nullptr);
  }
}

TEST(DelegateHeldCalls, APageThatTakesLongHoldsOnlyTheNewestCalls)
{
  TestDelegate delegate;
  delegate.SetQueueScriptsUntilReady(true);
  RecordingWebView view;
  delegate.AttachWebView(&view);
  constexpr int kCalls = 200000; // about 4 MB of calls
  for (int i = 0; i < kCalls; ++i)
    delegate.SendControlValueToPage(i, 0.0);
  delegate.OnPageMessage(R"({"msg":"JSREADY"})");
  std::size_t bytes = 0;
  for (const std::string& script : view.scripts)
    bytes += script.size();
  EXPECT_LE(bytes, (2u << 20) + 1024);
  ASSERT_GE(view.scripts.size(), 3u);
  EXPECT_EQ(view.scripts[view.scripts.size() - 2], "SCVFD(" + std::to_string(kCalls - 1) + ", 0.000000)");
  EXPECT_EQ(view.scripts.back(), "SCVFD(999, 1.000000)");
  delegate.AttachWebView(nullptr);
}
