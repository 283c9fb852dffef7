#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/IParam.h"
#include "framework/WebViewEditorDelegate.h"

// An editor delegate over one parameter that records what the page reached: parameter
// changes, ready reports and editor openings (each opening sends SCVFD(999, n), standing in
// for the parameter values).
class TestEditorDelegate : public WebViewEditorDelegate
{
public:
  TestEditorDelegate() { mParam.DefineInt("Amount", 100, 0, 100, "%"); }

  void OnWebContentLoaded() override
  {
    ++contentLoaded;
    WebViewEditorDelegate::OnWebContentLoaded();
  }

  int contentLoaded = 0;
  int opened = 0;
  std::vector<std::pair<int, double>> setFromPage;

protected:
  int DelegateNumParams() const override { return 1; }
  const IParam* DelegateParam(int i) const override { return i == 0 ? &mParam : nullptr; }
  nlohmann::json BuildParamListMessage() const override
  {
    return {{"id", "params"}, {"params", nlohmann::json::array()}};
  }
  void HandleEditorOpened() override { SendControlValueToPage(999, ++opened); }
  void SetParameterFromPage(int i, double v) override { setFromPage.emplace_back(i, v); }
  bool ForwardPageMessage(int, int, int, const void*) override { return true; }

private:
  IParam mParam;
};
