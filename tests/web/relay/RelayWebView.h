#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/IPlatformWebView.h"

// A platform web view that lives in another process: every call goes out as one JSON line on
// the protocol stream, for the test that drives the real browser.
class RelayWebView : public IPlatformWebView
{
public:
  explicit RelayWebView(std::FILE* protocol) : mProtocol(protocol) {}

  void LoadPageHtml(const std::string& html) override;
  void EvaluateJavaScript(const std::string& script) override;
  void SetBounds(int x, int y, int width, int height) override;

  // Writes one message line; safe from any thread.
  void Send(const nlohmann::json& message);

private:
  std::FILE* mProtocol;
  std::mutex mOutputMutex;
};
