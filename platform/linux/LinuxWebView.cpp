#include "platform/linux/LinuxWebView.h"

#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "framework/DisplayScale.h"
#include "platform/linux/RunLoopHandlers.h"
#include "platform/linux/SealedFile.h"

using WebViewFrames::Kind;

LinuxWebView::LinuxWebView(Callbacks callbacks, std::string helperPath, Clock clock)
    : mCallbacks(std::move(callbacks)), mHelperPath(std::move(helperPath)), mClock(std::move(clock))
{}

std::chrono::steady_clock::time_point LinuxWebView::Now() const
{
  return mClock ? mClock() : std::chrono::steady_clock::now();
}

LinuxWebView::~LinuxWebView()
{
  *mAlive = false;
  Close();
}

bool LinuxWebView::Available(const std::string& helperPath) { return HelperRunsOnThisSystem(helperPath); }

bool LinuxWebView::Open(uint32_t parentWindow, int width, int height, Steinberg::Linux::IRunLoop* runLoop,
                        std::string& error)
{
  Close();
  if (!runLoop)
  {
    error = "the host offers no run loop";
    return false;
  }
  if (parentWindow == 0 || width <= 0 || height <= 0)
  {
    error = "no parent window or no size";
    return false;
  }
  if (!mX)
    mX = std::make_unique<XConnection>();
  mUiThread.store(std::this_thread::get_id());
  mParentWindow = parentWindow;
  mX0 = 0;
  mY0 = 0;
  mWidth = width;
  mHeight = height;
  mRunLoop = runLoop;
  mRunLoop->addRef();
  HoldInSocket();
  // The timer first: it outlives the helper (see HelperGone).
  mTimerHandler = new RunLoopTimerHandler([this] { OnTimer(); });
  if (mRunLoop->registerTimer(mTimerHandler, kTimerIntervalMs) != Steinberg::kResultOk)
  {
    error = "the host's run loop refused the editor's handlers";
    Close();
    return false;
  }
  if (!StartHelper(error))
  {
    Close();
    return false;
  }
  return true;
}

void LinuxWebView::HoldInSocket()
{
  if (!mX || !mX->RedirectsChildren(mParentWindow))
    return;
  const uint32_t holder = mX->CreateEmbedHolder(mParentWindow, mWidth, mHeight);
  const int descriptor = mX->Descriptor();
  if (holder == 0 || descriptor < 0)
    return;
  mRelay = std::make_unique<XEmbedRelay>(*mX, mParentWindow, holder);
  mXEventHandler = new RunLoopEventHandler([this] { ServeX(); });
  if (mRunLoop->registerEventHandler(mXEventHandler, descriptor) != Steinberg::kResultOk)
  {
    // Served at each timer tick instead.
    mXEventHandler->Disconnect();
    mXEventHandler->release();
    mXEventHandler = nullptr;
  }
}

void LinuxWebView::ServeX()
{
  if (!mX)
    return;
  mX->ServeEvents([this](_XEvent& event) {
    if (XConnection::IsButtonPressIn(event, mClickCatcher))
      mClicked = true;
    else if (mRelay)
      mRelay->Handle(event);
  });
}

bool LinuxWebView::StartHelper(std::string& error)
{
  HelperArgs args;
  args.parentWindow = EmbedWindow();
  args.width = mWidth;
  args.height = mHeight;
  args.appearance = mAppearance;
  if (!mHelper.Start(mHelperPath, args, error))
    return false;
  mChildWindow = 0;
  mSpaceFromHost = false;
  mReader = WebViewFrames::FrameReader(WebViewFrames::Sender::kHelper);
  mWindowReported = false;
  mPlacedWindow = 0;
  mWorkLeft = false;
  mLastPassEnd = mBusyWindowStart = Now();
  mWaitingTime = {};
  mDormant = false;
  mGoneUntold = false;
  mEventHandler = new RunLoopEventHandler([this] { ServeIncoming(); });
  if (mRunLoop->registerEventHandler(mEventHandler, mHelper.Socket()) != Steinberg::kResultOk)
  {
    error = "the host's run loop refused the editor's handlers";
    return false;
  }
  // The helper starts at scale 1.
  if (mScale != 1.0)
    Send(Kind::kScale, WebViewFrames::EncodeScale(mScale).substr(WebViewFrames::kHeaderSize));
  return true;
}

void LinuxWebView::UnregisterEventHandler(RunLoopEventHandler*& handler)
{
  if (!handler)
    return;
  if (mRunLoop)
    mRunLoop->unregisterEventHandler(handler);
  handler->Disconnect();
  handler->release();
  handler = nullptr;
}

void LinuxWebView::Unregister()
{
  UnregisterEventHandler(mEventHandler);
  UnregisterEventHandler(mXEventHandler);
  if (mTimerHandler)
  {
    if (mRunLoop)
      mRunLoop->unregisterTimer(mTimerHandler);
    mTimerHandler->Disconnect();
    mTimerHandler->release();
    mTimerHandler = nullptr;
  }
  if (mRunLoop)
  {
    mRunLoop->release();
    mRunLoop = nullptr;
  }
}

void LinuxWebView::StopHelper()
{
  UnregisterEventHandler(mEventHandler);
  if (mHelper.Running() && mHelper.Socket() >= 0)
  {
    // A best effort, behind whatever is still queued: the helper also quits when its socket
    // closes.
    std::string quit;
    WebViewFrames::Encode(Kind::kQuit, {}, quit);
    if (mOutgoing.Push(std::move(quit)))
      mOutgoing.SendTo(mHelper.Socket());
    shutdown(mHelper.Socket(), SHUT_WR);
  }
  mOutgoing.Clear();
  mHelper.Stop(kQuitGrace);
  if (mRelay)
    mRelay->SetClient(0);
  mChildWindow = 0;
  mPlacedWindow = 0;
  mWorkLeft = false;
  std::lock_guard<std::mutex> lock(mCrossThreadMutex);
  mCrossThreadScripts.clear();
}

void LinuxWebView::Close()
{
  StopHelper();
  Unregister();
  DestroyClickCatcher();
  // The socket goes with its client: the host is done with the view.
  if (mRelay)
  {
    if (mX && !mRelay->HolderGone())
      mX->DestroyWindow(mRelay->Holder());
    mRelay.reset();
  }
  mDormant = false;
  mGoneUntold = false;
}

void LinuxWebView::HelperGone()
{
  const auto alive = mAlive;
  StopHelper();
  // The view stays in the host's window, blank, with its timer: the helper starts again when
  // the window is shown again or clicked (see RestartWanted).
  mDormant = true;
  mParentGone = false;
  mParentWasViewable = mX && mX->Viewable(EmbedWindow());
  DestroyClickCatcher();
  if (mX)
    mClickCatcher = mX->CreateClickCatcher(EmbedWindow(), mWidth, mHeight);
  // Found out during a page call, the owner may be inside the call that made it, or inside a
  // host's call: it hears of it at the next tick.
  if (mSendDepth > 0)
  {
    mGoneUntold = true;
    return;
  }
  if (*alive && mCallbacks.onHelperGone)
    mCallbacks.onHelperGone();
}

bool LinuxWebView::RestartWanted()
{
  if (!mX || mParentGone)
    return false;
  ServeX();
  const bool viewable = mX->Viewable(EmbedWindow());
  // A host that destroyed its window without removing the view: nothing can show there again
  // until the host attaches the view anew.
  if (!viewable && !mX->WindowExists(EmbedWindow()))
  {
    mParentGone = true;
    std::fprintf(stderr, "Dravelune: the host's editor window is gone; the editor is back once the host opens it "
                         "anew\n");
    return false;
  }
  const bool shownAgain = viewable && !mParentWasViewable;
  mParentWasViewable = viewable;
  const bool clicked = std::exchange(mClicked, false);
  return shownAgain || (clicked && viewable);
}

void LinuxWebView::Restart()
{
  DestroyClickCatcher();
  std::string error;
  if (!StartHelper(error))
  {
    std::fprintf(stderr, "Dravelune: the editor's web-view helper cannot start again: %s\n", error.c_str());
    StopHelper();
    mDormant = true;
    if (mX)
      mClickCatcher = mX->CreateClickCatcher(EmbedWindow(), mWidth, mHeight);
    return;
  }
  if (mCallbacks.onRestarted)
    mCallbacks.onRestarted();
}

void LinuxWebView::DestroyClickCatcher()
{
  if (mX && mClickCatcher != 0)
    mX->DestroyWindow(mClickCatcher);
  mClickCatcher = 0;
  mClicked = false;
}

void LinuxWebView::LoadPageHtml(const std::string& html)
{
  if (!mHelper.Running())
    return;
  // The helper is still starting when the page comes: in the socket the page would wait
  // for it. A memory file hands it over at once, and only a small frame waits.
  if (html.size() <= WebViewFrames::kMaxHtmlBytes)
    if (const int file = SealedFile::Create(html); file >= 0)
    {
      Send(Kind::kLoadHtmlFile, {}, file);
      return;
    }
  Send(Kind::kLoadHtml, html);
}

void LinuxWebView::EvaluateJavaScript(const std::string& script)
{
  if (std::this_thread::get_id() != mUiThread.load())
  {
    std::lock_guard<std::mutex> lock(mCrossThreadMutex);
    mCrossThreadScripts.push_back(script);
    return;
  }
  Send(Kind::kScript, script);
}

void LinuxWebView::ServeCrossThreadScripts()
{
  std::deque<std::string> scripts;
  {
    std::lock_guard<std::mutex> lock(mCrossThreadMutex);
    scripts.swap(mCrossThreadScripts);
  }
  for (const auto& script : scripts)
    Send(Kind::kScript, script);
}

void LinuxWebView::SetBounds(int x, int y, int width, int height)
{
  if (width <= 0 || height <= 0)
    return;
  mX0 = x;
  mY0 = y;
  mWidth = width;
  mHeight = height;
  ApplyBounds();
  if (mX && mClickCatcher != 0)
    mX->MoveResize(mClickCatcher, 0, 0, width, height);
  Send(Kind::kResize, WebViewFrames::EncodeResize(width, height).substr(WebViewFrames::kHeaderSize));
}

void LinuxWebView::SetContentScale(double scale)
{
  const auto bounded = BoundedDisplayScale(scale);
  if (!bounded || *bounded == mScale)
    return;
  mScale = *bounded;
  Send(Kind::kScale, WebViewFrames::EncodeScale(mScale).substr(WebViewFrames::kHeaderSize));
}

void LinuxWebView::ApplyBounds()
{
  // The helper cannot resize its own window inside a foreign parent: the size is set here. In
  // a socket the holder takes the place, and the helper's window fills the holder.
  if (mX && mRelay)
  {
    mX->MoveResize(mRelay->Holder(), mX0, mY0, mWidth, mHeight);
    if (mChildWindow != 0)
      mX->MoveResize(mChildWindow, 0, 0, mWidth, mHeight);
    mRelay->SetClient(mChildWindow);
  }
  else if (mX && mChildWindow != 0)
    mX->MoveResize(mChildWindow, mX0, mY0, mWidth, mHeight);
  mPlacedWindow = mChildWindow;
}

bool LinuxWebView::PostSpaceKeyToHost()
{
  if (!mX)
    return false;
  // A press the host forwarded (an XEmbed host that hands the focused editor its keys first,
  // such as Ardour in its plug-in keyboard-focus mode) would come straight back from the host's
  // window, endlessly. It goes to the host's main window instead, which owns the host's
  // transport keys; without one it stays with the page.
  const uint32_t target = mSpaceFromHost ? mX->OwnerOfTopLevel(mParentWindow) : mParentWindow;
  return target != 0 && mX->SendSpaceKey(target);
}

bool LinuxWebView::HandlePageKeyDown(int keyCode)
{
  constexpr int kSpaceBar = 32;
  return keyCode == kSpaceBar && IsOpen() && PostSpaceKeyToHost();
}

void LinuxWebView::Send(Kind kind, const std::string& payload, int descriptor)
{
  struct Depth
  {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } const sending(mSendDepth);
  if (!mHelper.Running())
  {
    if (descriptor >= 0)
      close(descriptor);
    return;
  }
  std::string bytes;
  if (!WebViewFrames::Encode(kind, payload, bytes))
  {
    std::fprintf(stderr, "Dravelune: a page frame of %zu bytes is over its bound and was not sent\n", payload.size());
    if (descriptor >= 0)
      close(descriptor);
    return;
  }
  if (mOutgoing.Empty())
    mLastProgress = Now();
  if (!mOutgoing.Push(std::move(bytes), descriptor))
  {
    std::fprintf(stderr, "Dravelune: the editor's web-view helper has stopped reading; it is ended\n");
    HelperGone();
    return;
  }
  ServeOutgoing();
}

void LinuxWebView::ServeOutgoing()
{
  if (!mHelper.Running() || mOutgoing.Empty())
    return;
  const size_t waiting = mOutgoing.Bytes();
  if (mOutgoing.SendTo(mHelper.Socket()) == OutgoingQueue::SendResult::kBroken)
  {
    HelperGone();
    return;
  }
  const auto now = Now();
  if (mOutgoing.Bytes() < waiting)
    mLastProgress = now;
  else if (now - mLastProgress >= kSendTimeout)
  {
    std::fprintf(stderr, "Dravelune: the editor's web-view helper has taken nothing for %lld s; it is ended\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kSendTimeout).count()));
    HelperGone();
  }
}

void LinuxWebView::ServeIncoming()
{
  if (!mHelper.Running())
    return;
  const auto start = Now();
  size_t frames = 0;
  size_t bytesRead = 0;
  bool workLeft = false;
  bool closed = false;
  WebViewFrames::Frame frame;
  for (;;)
  {
    const auto result = mReader.Next(frame);
    if (result == WebViewFrames::FrameReader::Result::kBroken)
    {
      closed = true;
      break;
    }
    if (result == WebViewFrames::FrameReader::Result::kFrame)
    {
      if (!HandleFrame(frame))
        return;
      if (++frames >= kMaxFramesPerPass || Now() - start >= kMaxPassTime)
      {
        workLeft = true;
        break;
      }
      continue;
    }
    // No whole frame left: more is read, within this pass's share.
    if (bytesRead >= kMaxReadBytesPerPass || Now() - start >= kMaxPassTime)
    {
      workLeft = true;
      break;
    }
    char buffer[kReadChunkBytes];
    const ssize_t n = read(mHelper.Socket(), buffer, sizeof buffer);
    if (n > 0)
    {
      bytesRead += static_cast<size_t>(n);
      mReader.Append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // End of file only once every whole frame before it has been handled.
    closed = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    break;
  }
  if (closed)
  {
    HelperGone();
    return;
  }
  // However many window frames came, the window is placed once, and only when it changed: each
  // placing waits for the X server.
  if (mWindowReported && mChildWindow != mPlacedWindow)
    ApplyBounds();
  mWindowReported = false;
  NoteWorkLeft(workLeft, Now());
  // The helper reads whenever it writes: a good moment to send what waits.
  ServeOutgoing();
}

bool LinuxWebView::HandleFrame(WebViewFrames::Frame& frame)
{
  // The callbacks may close the view, or delete it.
  const auto alive = mAlive;
  switch (frame.kind)
  {
    case Kind::kPageMessage:
      if (mCallbacks.onPageMessage)
        mCallbacks.onPageMessage(frame.payload);
      break;
    case Kind::kChildWindow:
    {
      uint32_t window = 0;
      if (WebViewFrames::DecodeWindow(frame.payload, window))
      {
        mChildWindow = window;
        mWindowReported = true;
      }
      break;
    }
    case Kind::kLoadFinished:
      if (mCallbacks.onLoadFinished)
        mCallbacks.onLoadFinished();
      break;
    case Kind::kKeySource: WebViewFrames::DecodeKeySource(frame.payload, mSpaceFromHost); break;
    case Kind::kVisibility:
    {
      bool visible = true;
      if (WebViewFrames::DecodeVisibility(frame.payload, visible) && mCallbacks.onVisibilityChanged)
        mCallbacks.onVisibilityChanged(visible);
      break;
    }
    default: break; // the reader refuses the plug-in's own kinds
  }
  return *alive && mHelper.Running();
}

void LinuxWebView::NoteWorkLeft(bool workLeft, std::chrono::steady_clock::time_point now)
{
  if (mWorkLeft)
    mWaitingTime += now - mLastPassEnd;
  mWorkLeft = workLeft;
  mLastPassEnd = now;
  const auto elapsed = now - mBusyWindowStart;
  if (elapsed < kBusyWindow)
    return;
  const bool flooding = mWaitingTime * 2 > elapsed;
  mBusyWindowStart = now;
  mWaitingTime = {};
  if (!flooding)
    return;
  std::fprintf(stderr, "Dravelune: the editor's web-view helper sends more than the editor can take; it is ended\n");
  HelperGone();
}

void LinuxWebView::OnTimer()
{
  const auto alive = mAlive;
  // Events our own requests read off the descriptor wait for no readiness to be served.
  if (mRelay)
    ServeX();
  if (mDormant)
  {
    if (std::exchange(mGoneUntold, false) && mCallbacks.onHelperGone)
    {
      mCallbacks.onHelperGone();
      if (!*alive || !mDormant)
        return;
    }
    if (RestartWanted())
    {
      Restart();
      if (!*alive || !mTimerHandler)
        return;
    }
    ServeCrossThreadScripts(); // to the new helper, or nowhere
    if (!*alive || !mTimerHandler)
      return;
    if (mCallbacks.onTimer)
      mCallbacks.onTimer();
    return;
  }
  if (mHelper.HasExited())
  {
    HelperGone();
    return;
  }
  // What the last pass left: the socket may have nothing more to wake the run loop for.
  if (mWorkLeft)
  {
    ServeIncoming();
    if (!*alive || !mHelper.Running())
      return;
  }
  ServeOutgoing();
  if (!*alive || !mHelper.Running())
    return;
  ServeCrossThreadScripts();
  if (*alive && mHelper.Running() && mCallbacks.onTimer)
    mCallbacks.onTimer();
}
