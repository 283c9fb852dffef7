#pragma once

#include <string>
#include <vector>

#include "framework/IPlatformWebView.h"

// A web view that records what the delegate asks of it.
class RecordingWebView : public IPlatformWebView
{
public:
  void LoadPageHtml(const std::string& html) override { pages.push_back(html); }
  void EvaluateJavaScript(const std::string& script) override { scripts.push_back(script); }

  std::vector<std::string> pages;
  std::vector<std::string> scripts;
};
