/*
 * Sends each web-view call as one JSON object tagged by "type", written as a single line under a
 * mutex.
 */
#include "RelayWebView.h"

#include <cstdio>

void RelayWebView::LoadPageHtml(const std::string& html) { Send({{"type", "load"}, {"html", html}}); }

void RelayWebView::EvaluateJavaScript(const std::string& script) { Send({{"type", "eval"}, {"script", script}}); }

void RelayWebView::SetBounds(int x, int y, int width, int height)
{
  Send({{"type", "bounds"}, {"x", x}, {"y", y}, {"width", width}, {"height", height}});
}

void RelayWebView::Send(const nlohmann::json& message)
{
  // Compact output keeps the message on one line, and invalid UTF-8 is replaced instead of
  // throwing.
  const std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard<std::mutex> lock(mOutputMutex);
  std::fwrite(line.data(), 1, line.size(), mProtocol);
  std::fflush(mProtocol);
}
