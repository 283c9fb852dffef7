#include "framework/WebViewEditorDelegate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "framework/Base64.h"
#include "framework/BoundedJson.h"
#include "framework/DisplayScale.h"
#include "framework/IParam.h"
#include "framework/NumberText.h"

namespace
{
// "%f": fixed point with six decimals, in the C locale.
std::string Fixed(double value) { return FormatFixedC(value, 6); }

// The base64 text of the data and the size of its zero-terminated buffer, 4 * ceil(n / 3) + 1.
std::pair<std::string, std::size_t> EncodedPayload(int dataSize, const void* data)
{
  const std::size_t size = dataSize > 0 && data ? static_cast<std::size_t>(dataSize) : 0;
  std::string text = size ? Base64Encode(data, size) : std::string();
  return {text, (size + 2) / 3 * 4 + 1};
}

// Member readers with the page protocol's type rules; nullopt when missing or wrongly typed.
std::optional<int> ReadInteger(const nlohmann::json& message, const char* key)
{
  const auto it = message.find(key);
  if (it == message.end())
    return std::nullopt;
  if (it->is_boolean())
    return it->get<bool>() ? 1 : 0;
  // Integers outside 32 bits are refused rather than wrapped into another index or tag.
  if (it->is_number_unsigned())
  {
    const uint64_t value = it->get<uint64_t>();
    return value <= static_cast<uint64_t>(INT_MAX) ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
  }
  if (it->is_number_integer())
  {
    const int64_t value = it->get<int64_t>();
    return value >= INT_MIN && value <= INT_MAX ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
  }
  if (it->is_number_float())
  {
    const double value = std::trunc(it->get<double>());
    if (!std::isfinite(value) || value < INT_MIN || value > INT_MAX)
      return std::nullopt;
    return static_cast<int>(value);
  }
  return std::nullopt;
}

std::optional<double> ReadNumber(const nlohmann::json& message, const char* key)
{
  const auto it = message.find(key);
  if (it == message.end() || !it->is_number())
    return std::nullopt;
  return it->get<double>();
}

std::optional<float> ReadFloatOrBool(const nlohmann::json& message, const char* key)
{
  const auto it = message.find(key);
  if (it == message.end())
    return std::nullopt;
  if (it->is_boolean())
    return it->get<bool>() ? 1.0f : 0.0f;
  if (!it->is_number())
    return std::nullopt;
  // Beyond single precision is infinite (the cast itself would be undefined there).
  const double value = it->get<double>();
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
    return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

std::optional<bool> ReadBool(const nlohmann::json& message, const char* key)
{
  const auto it = message.find(key);
  if (it == message.end() || !it->is_boolean())
    return std::nullopt;
  return it->get<bool>();
}

const std::string* ReadString(const nlohmann::json& message, const char* key)
{
  const auto it = message.find(key);
  if (it == message.end() || !it->is_string())
    return nullptr;
  return &it->get_ref<const std::string&>();
}
} // namespace

void WebViewEditorDelegate::AttachWebView(IPlatformWebView* view)
{
  // A page that goes away cannot end the gestures it began.
  if (view != mWebView)
    EndAllParameterGestures();
  // Under the queue's lock: a call from another thread either got into the queue before
  // this (and is dropped here) or sees the new state.
  std::lock_guard<std::mutex> lock(mCrossThreadMutex);
  mWebView = view;
  mUiThread.store(view ? std::this_thread::get_id() : std::thread::id());
  mCrossThreadScripts.clear();
  mCrossThreadBytes = 0;
  {
    // Calls held for a page belong to it: a new page, or none, starts from its own ready
    // sequence (the parameter list, every value, the information).
    std::lock_guard<std::mutex> pending(mPendingScriptsMutex);
    mPendingScripts.clear();
    mPendingBytes = 0;
    mWebViewReady.store(false);
  }
  // A view starts shown until its platform says otherwise.
  mEditorHidden.store(false);
}

void WebViewEditorDelegate::OnPageGone()
{
  // A page that went away cannot end the gestures it began; the host's values count again.
  EndAllParameterGestures();
  {
    std::lock_guard<std::mutex> pending(mPendingScriptsMutex);
    mPendingScripts.clear();
    mPendingBytes = 0;
    mWebViewReady.store(false);
  }
  // Nothing is drawn until a page is back.
  SetEditorHidden(true);
}

void WebViewEditorDelegate::SetEditorHidden(bool hidden)
{
  if (mEditorHidden.exchange(hidden) != hidden)
    HandleEditorVisibilityChanged(hidden);
}

void WebViewEditorDelegate::RunPageCall(std::string script)
{
  // A cut call is not valid script: it is not run at all. Senders of large messages keep
  // their texts within the limit (see PageCallCapacity).
  if (mMaxJsStringLength >= 0 && script.size() > static_cast<std::size_t>(mMaxJsStringLength))
  {
    std::fprintf(stderr, "Dravelune: a page call of %zu characters exceeds the limit and was not sent\n",
                 script.size());
    return;
  }
  if (OnUiThread())
    RunOnUiThread(script);
  else
    QueueFromOtherThread(std::move(script));
}

void WebViewEditorDelegate::RunOnUiThread(const std::string& script)
{
  if (mQueueScriptsUntilReady.load())
    EvaluateScriptWhenReady(script);
  else if (mWebView)
    mWebView->EvaluateJavaScript(script);
}

void WebViewEditorDelegate::QueueFromOtherThread(std::string script)
{
  std::lock_guard<std::mutex> lock(mCrossThreadMutex);
  // No editor is open: the call goes nowhere (the next page gets everything when it is ready).
  if (mUiThread.load() == std::thread::id())
    return;
  mCrossThreadBytes += script.size();
  mCrossThreadScripts.push_back(std::move(script));
  while (mCrossThreadBytes > kMaxCrossThreadBytes && mCrossThreadScripts.size() > 1)
  {
    mCrossThreadBytes -= mCrossThreadScripts.front().size();
    mCrossThreadScripts.pop_front();
  }
}

void WebViewEditorDelegate::ServeCrossThreadPageCalls()
{
  if (!OnUiThread())
    return;
  std::deque<std::string> scripts;
  {
    std::lock_guard<std::mutex> lock(mCrossThreadMutex);
    scripts.swap(mCrossThreadScripts);
    mCrossThreadBytes = 0;
  }
  for (const std::string& script : scripts)
  {
    // A page call may end in the editor being closed: the rest belong to no view.
    if (!OnUiThread())
      return;
    RunOnUiThread(script);
  }
}

void WebViewEditorDelegate::EvaluateScriptWhenReady(const std::string& script)
{
  if (!OnUiThread())
  {
    QueueFromOtherThread(script);
    return;
  }
  std::lock_guard<std::mutex> lock(mPendingScriptsMutex);
  if (mWebViewReady.load())
  {
    if (mWebView)
      mWebView->EvaluateJavaScript(script);
    return;
  }
  mPendingBytes += script.size();
  mPendingScripts.push_back(script);
  // A page that never gets ready (or takes long) holds at most this much, the newest calls:
  // the ready sequence sends every value again anyway.
  while (mPendingBytes > kMaxPendingBytes && mPendingScripts.size() > 1)
  {
    mPendingBytes -= mPendingScripts.front().size();
    mPendingScripts.pop_front();
  }
}

void WebViewEditorDelegate::FlushPendingScripts()
{
  std::lock_guard<std::mutex> lock(mPendingScriptsMutex);
  while (!mPendingScripts.empty())
  {
    if (OnUiThread() && mWebView)
      mWebView->EvaluateJavaScript(mPendingScripts.front());
    mPendingScripts.pop_front();
  }
  mPendingBytes = 0;
}

void WebViewEditorDelegate::SendControlValueToPage(int ctrlTag, double value)
{
  // "inf" and "nan" are not script numbers; the control keeps its last value.
  if (!std::isfinite(value))
    return;
  RunPageCall("SCVFD(" + std::to_string(ctrlTag) + ", " + Fixed(value) + ")");
}

void WebViewEditorDelegate::SendControlMsgToPage(int ctrlTag, int msgTag, int dataSize, const void* data)
{
  const auto [text, size] = EncodedPayload(dataSize, data);
  RunPageCall("SCMFD(" + std::to_string(ctrlTag) + ", " + std::to_string(msgTag) + ", " + std::to_string(size) +
              ", \"" + text + "\")");
}

void WebViewEditorDelegate::SendArbitraryMsgToPage(int msgTag, int dataSize, const void* data)
{
  const auto [text, size] = EncodedPayload(dataSize, data);
  RunPageCall("SAMFD(" + std::to_string(msgTag) + ", " + std::to_string(size) + ", \"" + text + "\")");
}

void WebViewEditorDelegate::SendMidiMsgToPage(int statusByte, int dataByte1, int dataByte2)
{
  RunPageCall("SMMFD(" + std::to_string(statusByte & 0xFF) + ", " + std::to_string(dataByte1 & 0xFF) + ", " +
              std::to_string(dataByte2 & 0xFF) + ")");
}

void WebViewEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized)
{
  if (!normalized)
  {
    const IParam* param = DelegateParam(paramIdx);
    if (!param)
      return;
    value = std::clamp(param->ToNormalized(param->Constrain(value)), 0.0, 1.0);
  }
  if (!std::isfinite(value))
    return;
  RunPageCall("SPVFD(" + std::to_string(paramIdx) + ", " + Fixed(value) + ")");
}

int WebViewEditorDelegate::MaxArbitraryMsgSize(int msgTag) const
{
  if (mMaxJsStringLength < 0)
    return INT_MAX;
  // SAMFD(<tag>, <size>, "<base64>"): the size argument has at most as many digits as the
  // limit itself, and every 3 bytes take 4 base64 characters.
  const std::size_t fixed =
      std::string("SAMFD(, , \"\")").size() + std::to_string(msgTag).size() + std::to_string(mMaxJsStringLength).size();
  const std::size_t limit = static_cast<std::size_t>(mMaxJsStringLength);
  if (limit <= fixed)
    return 0;
  return static_cast<int>((limit - fixed) / 4 * 3);
}

void WebViewEditorDelegate::SendJSONFromDelegate(const nlohmann::json& value)
{
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  SendArbitraryMsgToPage(-1, static_cast<int>(text.size()), text.data());
}

void WebViewEditorDelegate::SetEditorSize(int width, int height)
{
  mEditorWidth = width;
  mEditorHeight = height;
  mWindowWidth = ToWindowPixels(width, mDisplayScale);
  mWindowHeight = ToWindowPixels(height, mDisplayScale);
}

void WebViewEditorDelegate::ResizeEditorFromPage(int width, int height)
{
  const int windowWidth = ToWindowPixels(width, mDisplayScale);
  const int windowHeight = ToWindowPixels(height, mDisplayScale);
  if (mWebView)
    mWebView->SetBounds(0, 0, windowWidth, windowHeight);
  if (width != mEditorWidth || height != mEditorHeight)
  {
    mEditorWidth = width;
    mEditorHeight = height;
    mWindowWidth = windowWidth;
    mWindowHeight = windowHeight;
    RequestHostResize(width, height);
  }
}

void WebViewEditorDelegate::SetEditorSizeFromHost(int windowWidth, int windowHeight)
{
  // A window size that the editor's CSS size gives already keeps it exactly; others give
  // the nearest CSS size.
  if (windowWidth != ToWindowPixels(mEditorWidth, mDisplayScale))
    mEditorWidth = ToCssPixels(windowWidth, mDisplayScale);
  if (windowHeight != ToWindowPixels(mEditorHeight, mDisplayScale))
    mEditorHeight = ToCssPixels(windowHeight, mDisplayScale);
  mWindowWidth = windowWidth;
  mWindowHeight = windowHeight;
  if (mWebView)
    mWebView->SetBounds(0, 0, windowWidth, windowHeight);
}

bool WebViewEditorDelegate::SetDisplayScale(double scale)
{
  const auto bounded = BoundedDisplayScale(scale);
  if (!bounded || *bounded == mDisplayScale)
    return false;
  mDisplayScale = *bounded;
  mWindowWidth = ToWindowPixels(mEditorWidth, mDisplayScale);
  mWindowHeight = ToWindowPixels(mEditorHeight, mDisplayScale);
  if (mWebView)
  {
    mWebView->SetContentScale(mDisplayScale);
    mWebView->SetBounds(0, 0, mWindowWidth, mWindowHeight);
  }
  return true;
}

bool WebViewEditorDelegate::OnPageKeyDown(int keyCode, const std::string&, bool, bool, bool)
{
  return mWebView && mWebView->HandlePageKeyDown(keyCode);
}

void WebViewEditorDelegate::OnContextMenuRequest(int paramIdx, float x, float y, float devicePixelRatio)
{
  const HostCallTime::Scope inHost(&mHostCallTime); // the host's menu is modal
  if (mEditorHost)
    mEditorHost->OpenParameterContextMenu(paramIdx, x, y, devicePixelRatio);
}

void WebViewEditorDelegate::RequestHostResize(int width, int height)
{
  const HostCallTime::Scope inHost(&mHostCallTime);
  if (mEditorHost)
    mEditorHost->RequestEditorResize(width, height);
}

void WebViewEditorDelegate::OnWebContentLoaded()
{
  EndAllParameterGestures();
  std::puts("OnWebContentLoaded called!");
  mWebViewReady.store(true);
  std::puts("WebView is now ready!");
  const nlohmann::json paramList = BuildParamListMessage();
  std::puts("Sending params via SendJSONFromDelegate");
  SendJSONFromDelegate(paramList);
  if (mQueueScriptsUntilReady)
    FlushPendingScripts();
  HandleEditorOpened();
}

void WebViewEditorDelegate::OnPageMessage(const std::string& json)
{
  try
  {
    nlohmann::json message;
    if (!TryParseBoundedJson(json, message) || !message.is_object())
      return;
    const std::string* kind = ReadString(message, "msg");
    if (!kind)
      return;
    const auto validIndex = [&](std::optional<int> index) {
      return index && *index >= 0 && *index < DelegateNumParams();
    };

    if (*kind == "SPVFUI")
    {
      const auto index = ReadInteger(message, "paramIdx");
      const auto value = ReadNumber(message, "value");
      if (validIndex(index) && value)
        SetParameterFromPage(*index, *value);
    }
    else if (*kind == "BPCFUI" || *kind == "EPCFUI")
    {
      const auto index = ReadInteger(message, "paramIdx");
      if (!validIndex(index))
        return;
      if (*kind == "BPCFUI")
        BeginParameterGesture(*index);
      else
        EndParameterGesture(*index);
    }
    else if (*kind == "SAMFUI")
    {
      const std::string* data = ReadString(message, "data");
      const auto ctrlTag = ReadInteger(message, "ctrlTag");
      const auto msgTag = ReadInteger(message, "msgTag");
      if (!data || !ctrlTag || !msgTag)
        return;
      // The byte count is 3/4 of the text whatever the decoder produced: padding arrives as
      // trailing zero bytes, which the payload reader drops.
      const std::size_t count = 3 * data->size() / 4;
      std::vector<uint8_t> bytes(count, 0);
      Base64Decode(data->data(), data->size(), bytes.data(), bytes.size());
      ForwardPageMessage(*msgTag, *ctrlTag, static_cast<int>(count), count ? bytes.data() : nullptr);
    }
    else if (*kind == "SMMFUI")
    {
      const auto status = ReadInteger(message, "statusByte");
      const auto data1 = ReadInteger(message, "dataByte1");
      const auto data2 = ReadInteger(message, "dataByte2");
      if (status && data1 && data2)
        ForwardPageMidiMessage(*status & 0xFF, *data1 & 0xFF, *data2 & 0xFF);
    }
    else if (*kind == "SKPFUI")
    {
      const auto alt = ReadBool(message, "A");
      const auto control = ReadBool(message, "C");
      const auto shift = ReadBool(message, "S");
      const std::string* utf8 = ReadString(message, "utf8");
      const auto keyCode = ReadInteger(message, "keyCode");
      const auto isUp = ReadBool(message, "isUp");
      if (!alt || !control || !shift || !utf8 || !keyCode || !isUp)
        return;
      if (*isUp)
        OnPageKeyUp();
      else
        OnPageKeyDown(*keyCode, *utf8, *shift, *control, *alt);
    }
    else if (*kind == "CTXMFUI")
    {
      const auto index = ReadInteger(message, "paramIdx");
      const auto x = ReadFloatOrBool(message, "x");
      const auto y = ReadFloatOrBool(message, "y");
      const auto dpr = ReadFloatOrBool(message, "dpr");
      // A negative index asks for the host's general menu; an index past the parameters
      // names no parameter the host knows of this plug-in.
      if (index && *index < DelegateNumParams() && x && y && dpr)
        OnContextMenuRequest(*index, *x, *y, *dpr);
    }
    else if (*kind == "JSREADY")
    {
      std::puts("Received JSREADY message from JavaScript - DOM is ready!");
      OnWebContentLoaded();
    }
  }
  catch (...)
  {
    // A page message never takes the editor down.
  }
}
