#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "framework/IPlatformWebView.h"
#include "framework/PlatformWebViewArgs.h"
#include "platform/linux/FrameProtocol.h"
#include "platform/linux/HelperProcess.h"
#include "platform/linux/OutgoingQueue.h"
#include "platform/linux/X11Library.h"
#include "platform/linux/XEmbedRelay.h"

namespace Steinberg::Linux
{
class IRunLoop;
}
class RunLoopEventHandler;
class RunLoopTimerHandler;

// The editor's web view on Linux: the page runs in the helper process, whose window is a
// child of the host's editor window. Everything here runs on the host's UI thread (the one
// that opened the view): the helper's messages and the timer arrive through the host's run
// loop. Only EvaluateJavaScript may be called from other threads (hosts change parameters
// from anywhere): such a page call waits for the next timer tick.
//
// Nothing here waits for the helper: frames it has not taken yet wait in a queue, served
// whenever the run loop calls in, and the page itself travels as a sealed memory file. A
// helper that takes nothing for kSendTimeout, or leaves more than kMaxQueuedBytes waiting,
// counts as hung and is ended.
//
// Nor does the helper keep the host's UI thread: each call from the run loop handles at most
// kMaxFramesPerPass frames, reads at most kMaxReadBytesPerPass and stops after kMaxPassTime;
// what is left waits for the next call (the descriptor is still readable, or the next timer
// tick). The helper's window is placed once per call however many window frames came. A
// helper that leaves work waiting for more than half of a kBusyWindow counts as flooding and
// is ended like a hung one. All these times are on the view's clock, which its owner gives:
// the editor's leaves out the time spent inside the host's calls, which is never the helper's.
//
// A helper that went away leaves the view open but blank, its timer running: hosts may keep
// the view and hide its window rather than remove it. A new helper starts when the host shows
// the window again, or when the user clicks into the blank view, never on its own (a helper
// that fails at once would fail again). In a host window that is an XEmbed socket (which
// destroys itself when its client goes, as Ardour's does) the helper's window lives in a window
// of the plug-in's own, the socket's client, which outlives it (see XEmbedRelay).
class LinuxWebView final : public IPlatformWebView
{
public:
  struct Callbacks
  {
    // One message the page posted, as JSON text.
    std::function<void(const std::string& json)> onPageMessage;
    // Every kTimerIntervalMs while open, also while no helper runs (the editor's idle tick).
    std::function<void()> onTimer;
    // The helper went away (crash, the host's window destroyed) or was ended (stopped
    // reading, flooding). Never from inside a page call: one that finds the helper gone tells
    // of it at the next timer tick.
    std::function<void()> onHelperGone;
    // A new helper started after the last went away: it waits for a page (LoadPageHtml).
    std::function<void()> onRestarted;
    // The page finished loading (test and measurement hook).
    std::function<void()> onLoadFinished;
    // The editor became visible or could no longer be seen (the host unmapped or covered its
    // window). Each open starts visible.
    std::function<void(bool visible)> onVisibilityChanged;
  };

  static constexpr unsigned kTimerIntervalMs = kUiTimerIntervalMs;
  static constexpr auto kQuitGrace = std::chrono::milliseconds(500);
  // How long frames may wait with no byte taken by the helper before it counts as hung.
  static constexpr auto kSendTimeout = std::chrono::seconds(5);
  // Room for the largest page sent inline (where no memory file can be made), and for far
  // more page calls than a helper that reads at all ever leaves waiting.
  static constexpr size_t kMaxQueuedBytes = 2 * size_t{WebViewFrames::kMaxHtmlBytes};
  // The work of one call from the run loop: far more than a page sends per timer tick.
  static constexpr size_t kMaxFramesPerPass = 64;
  static constexpr size_t kReadChunkBytes = 64u << 10;
  static constexpr size_t kMaxReadBytesPerPass = 1u << 20;
  static constexpr auto kMaxPassTime = std::chrono::milliseconds(8);
  // Bytes read and not yet handled stay below this: more is read only once no whole frame is
  // left, so at most the largest frame less a byte and one read.
  static constexpr size_t kMaxBufferedBytes =
      WebViewFrames::kHeaderSize + WebViewFrames::kMaxPageMessageBytes + kReadChunkBytes;
  static constexpr auto kBusyWindow = std::chrono::seconds(5);

  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The helper beside the module, or another one (tests); a clock of the owner's (one that
  // leaves out time the owner spent elsewhere, or a test's) instead of the steady clock.
  explicit LinuxWebView(Callbacks callbacks, std::string helperPath = HelperPathBesideModule(), Clock clock = {});
  ~LinuxWebView() override;
  LinuxWebView(const LinuxWebView&) = delete;
  LinuxWebView& operator=(const LinuxWebView&) = delete;

  // True when the helper is there and starts on this system (checked once per path).
  static bool Available(const std::string& helperPath = HelperPathBesideModule());

  // How the page looks until it paints; takes effect at the next Open.
  void SetPageAppearance(const PageAppearance& appearance) { mAppearance = appearance; }
  // Starts the helper inside the host's window and registers with the host's run loop.
  bool Open(uint32_t parentWindow, int width, int height, Steinberg::Linux::IRunLoop* runLoop, std::string& error);
  // Asks the helper to quit, waits briefly, kills and reaps it; unregisters from the run
  // loop. Safe to call more than once, and from inside a callback.
  void Close();
  // A helper runs (a view whose helper went away is not open, but still waits in the host's
  // window to start a new one).
  bool IsOpen() const { return mHelper.Running(); }
  // The helper's window (0 until it has reported it).
  uint32_t ChildWindow() const { return mChildWindow; }
  pid_t HelperPid() const { return mHelper.Pid(); }
  // Bytes read from the helper and not yet handled.
  size_t BufferedBytes() const { return mReader.Buffered(); }
  // Passes a space-bar key press on to the host: to its window, or to its main window when the
  // press came forwarded by the host (see PostSpaceKeyToHost in the source).
  bool PostSpaceKeyToHost();

  // IPlatformWebView
  void LoadPageHtml(const std::string& html) override;
  void EvaluateJavaScript(const std::string& script) override;
  void SetBounds(int x, int y, int width, int height) override;
  // The helper shows the page at this scale (it zooms the page), before or while open.
  void SetContentScale(double scale) override;
  // The space bar goes on to the host's window (hosts use it for play and stop); other keys
  // stay with the page.
  bool HandlePageKeyDown(int keyCode) override;

private:
  // Queues the frame (with the descriptor, which it owns) and sends what the socket takes.
  void Send(WebViewFrames::Kind kind, const std::string& payload, int descriptor = -1);
  void ServeCrossThreadScripts();
  // Sends what the socket takes of the queue; ends a helper that has stopped reading.
  void ServeOutgoing();
  // One bounded pass over the helper's frames: those already read first, then what the
  // socket holds.
  void ServeIncoming();
  // Handles one frame; false when the view was closed or deleted meanwhile.
  bool HandleFrame(WebViewFrames::Frame& frame);
  // Ends a helper that has kept work waiting for most of the busy window.
  void NoteWorkLeft(bool workLeft, std::chrono::steady_clock::time_point now);
  std::chrono::steady_clock::time_point Now() const;
  void OnTimer();
  // Starts a helper in the parent window and watches its socket (Open, Restart).
  bool StartHelper(std::string& error);
  // Ends the helper and stops watching its socket; the timer stays.
  void StopHelper();
  void HelperGone();
  // The window was shown again, or clicked, since the helper went away.
  bool RestartWanted();
  void Restart();
  void DestroyClickCatcher();
  // Inside an XEmbed socket, a window of the plug-in's own for the helper's (see XEmbedRelay).
  void HoldInSocket();
  // The window the helper's window lives in: the host's, or the plug-in's own inside an XEmbed
  // socket of the host's.
  uint32_t EmbedWindow() const { return mRelay ? mRelay->Holder() : mParentWindow; }
  // Serves the events of the plug-in's X connection: the socket's messages to the holder, the
  // click catcher's presses.
  void ServeX();
  void ApplyBounds();
  void UnregisterEventHandler(RunLoopEventHandler*& handler);
  void Unregister();

  Callbacks mCallbacks;
  std::string mHelperPath;
  Clock mClock;
  HelperProcess mHelper;
  std::unique_ptr<XConnection> mX;
  Steinberg::Linux::IRunLoop* mRunLoop = nullptr;
  RunLoopEventHandler* mEventHandler = nullptr;
  // The X connection's descriptor, watched while a relay serves a socket.
  RunLoopEventHandler* mXEventHandler = nullptr;
  std::unique_ptr<XEmbedRelay> mRelay;
  RunLoopTimerHandler* mTimerHandler = nullptr;
  WebViewFrames::FrameReader mReader{WebViewFrames::Sender::kHelper};
  OutgoingQueue mOutgoing{kMaxQueuedBytes};
  // When the helper last took bytes of the queue, or the queue last started to fill.
  std::chrono::steady_clock::time_point mLastProgress;
  PageAppearance mAppearance;
  uint32_t mParentWindow = 0;
  uint32_t mChildWindow = 0;
  // A window frame came in the current pass: the window is placed once at its end.
  bool mWindowReported = false;
  // The window last placed (0: none since it was reported).
  uint32_t mPlacedWindow = 0;
  // The last pass left frames, or bytes in the socket, for the next one.
  bool mWorkLeft = false;
  std::chrono::steady_clock::time_point mLastPassEnd;
  // The busy window under way and how much of it work was left waiting.
  std::chrono::steady_clock::time_point mBusyWindowStart;
  std::chrono::steady_clock::duration mWaitingTime{};
  // The last space-bar press reached the editor forwarded by the host (the helper says so).
  bool mSpaceFromHost = false;
  // The helper went away and the view waits for a reason to start another; its going is
  // still to be told (it was found during a page call).
  bool mDormant = false;
  bool mGoneUntold = false;
  bool mParentWasViewable = false;
  // The host's window is gone: no helper can start in it again.
  bool mParentGone = false;
  // The input-only window that takes the user's click while no helper runs.
  uint32_t mClickCatcher = 0;
  bool mClicked = false;
  // Page calls under way (see onHelperGone).
  int mSendDepth = 0;
  int mX0 = 0;
  int mY0 = 0;
  int mWidth = 0;
  int mHeight = 0;
  double mScale = 1.0;
  // Cleared by the destructor: a callback that closes or deletes the view stops the loop
  // that called it.
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
  // Written by Open while other threads may already make page calls.
  std::atomic<std::thread::id> mUiThread{};
  std::mutex mCrossThreadMutex;
  std::deque<std::string> mCrossThreadScripts; // guarded by mCrossThreadMutex
};
