/*
 * Each web-view call is recorded in a public vector the test inspects, so pages, scripts and
 * scales keep every call in order.
 */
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
  void SetBounds(int x, int y, int width, int height) override { bounds = {x, y, width, height}; }
  void SetContentScale(double scale) override { scales.push_back(scale); }

  std::vector<std::string> pages;
  std::vector<std::string> scripts;
  // Holds only the latest x, y, width and height, replaced whole on each SetBounds call.
  std::vector<int> bounds;
  std::vector<double> scales;
};
