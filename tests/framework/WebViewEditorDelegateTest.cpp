#include <cstring>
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
  void RequestHostResize(int width, int height) override { hostResizes.emplace_back(width, height); }

public:
  std::vector<std::pair<int, int>> hostResizes;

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

TEST_F(Delegate, LongCallsAreCutAndNothingRunsWithoutAView)
{
  delegate.mMaxJsStringLength = 20;
  delegate.SendArbitraryMsgToPage(1, 30, std::string(30, 'x').data());
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_EQ(view.scripts[0].size(), 20u);
  delegate.AttachWebView(nullptr);
  delegate.SendControlValueToPage(101, 0.0);
  EXPECT_EQ(view.scripts.size(), 1u);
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
