// A stand-in for the web-view helper that speaks its frames without any toolkit, so the
// plug-in's side can be tested everywhere (sanitizer builds included). What it does is
// chosen by DRAVELUNE_FAKE_HELPER: "echo" (default), "crash", "hang", "oversize", "report",
// "page-load" (sends a 16 MiB frame of the plug-in's page-load kind), "slow-start" (reads
// nothing until the file DRAVELUNE_FAKE_HELPER_GO exists, then echoes), "flood-windows" and
// "flood-messages" (send DRAVELUNE_FAKE_HELPER_FLOOD_FRAMES (default 200000) window frames
// naming windows kFloodWindowBase + 1, + 2, ... (no X server gives out such ids), or small page
// messages, as fast as the socket takes them, then echo), "fork" (starts a process of its own
// and one in a session of its own, as a browser for a link is, reports both with a FORKED
// message, then echoes) and "fork-hang" (the same, then never reads). A script
// "visibility:0" or "visibility:1" comes back as a visibility report. When
// DRAVELUNE_FAKE_HELPER_PAGE_OUT names a file, every page it receives is written there. When
// DRAVELUNE_FAKE_HELPER_DRAG is "<steps>,<interval ms>", each page it loads is followed by a
// drag of parameter 0 the way the page's knob posts one (a begin, a value every interval, an
// end), while it keeps reading; with DRAVELUNE_FAKE_HELPER_DRAG_THEN=hang it stops reading
// after the last value instead of ending the drag.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/linux/FrameProtocol.h"
#include "platform/linux/HelperArgs.h"
#include "platform/linux/SealedFile.h"

namespace
{
constexpr int kSocket = 3;

void SendFrame(WebViewFrames::Kind kind, const std::string& payload)
{
  std::string bytes;
  WebViewFrames::Encode(kind, payload, bytes);
  size_t sent = 0;
  while (sent < bytes.size())
  {
    const ssize_t n = write(kSocket, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0)
      std::exit(0);
    sent += static_cast<size_t>(n);
  }
}

void SendMessage(const nlohmann::json& message) { SendFrame(WebViewFrames::Kind::kPageMessage, message.dump()); }

// Waits until the test says go (its file exists); a test that never does ends us.
void WaitForGo()
{
  const char* go = getenv("DRAVELUNE_FAKE_HELPER_GO");
  struct stat info;
  for (int i = 0; i < 120 * 200 && go && stat(go, &info) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A drag under way: the values still to post, and when the next one is due.
struct Drag
{
  int steps = 0;
  int sent = 0;
  std::chrono::milliseconds interval{16};
  std::chrono::steady_clock::time_point next;
  bool active = false;
};
Drag gDrag;

void StartDrag()
{
  const char* spec = getenv("DRAVELUNE_FAKE_HELPER_DRAG");
  if (!spec)
    return;
  gDrag.steps = std::atoi(spec);
  const char* comma = std::strchr(spec, ',');
  gDrag.interval = std::chrono::milliseconds(comma ? std::atoi(comma + 1) : 16);
  gDrag.sent = 0;
  gDrag.active = gDrag.steps > 0;
  gDrag.next = std::chrono::steady_clock::now();
  if (gDrag.active)
    SendMessage({{"msg", "BPCFUI"}, {"paramIdx", 0}});
}

// Posts the values that are due; the drag's end after the last one (or a hang).
void ContinueDrag()
{
  while (gDrag.active && std::chrono::steady_clock::now() >= gDrag.next)
  {
    ++gDrag.sent;
    SendMessage({{"msg", "SPVFUI"}, {"paramIdx", 0}, {"value", (gDrag.sent % 100) / 100.0}});
    gDrag.next += gDrag.interval;
    if (gDrag.sent < gDrag.steps)
      continue;
    gDrag.active = false;
    const char* then = getenv("DRAVELUNE_FAKE_HELPER_DRAG_THEN");
    if (then && std::strcmp(then, "hang") == 0)
      for (;;)
        pause();
    SendMessage({{"msg", "EPCFUI"}, {"paramIdx", 0}});
  }
}

// Waits until the socket has something or the drag's next value is due; true when readable.
bool WaitForInput()
{
  if (!gDrag.active)
    return true;
  const auto wait =
      std::chrono::duration_cast<std::chrono::milliseconds>(gDrag.next - std::chrono::steady_clock::now());
  pollfd socket{kSocket, POLLIN, 0};
  return poll(&socket, 1, static_cast<int>(std::max<long long>(0, wait.count()))) > 0;
}

void LoadPage(const std::string& html, bool fromFile)
{
  if (const char* out = getenv("DRAVELUNE_FAKE_HELPER_PAGE_OUT"))
  {
    // Whole or not at all: the test may look at any moment.
    const std::string partial = std::string(out) + ".partial";
    std::ofstream(partial, std::ios::binary) << html;
    std::rename(partial.c_str(), out);
  }
  SendMessage({{"msg", "LOADED"}, {"bytes", html.size()}, {"file", fromFile}});
  SendFrame(WebViewFrames::Kind::kLoadFinished, {});
  SendMessage({{"msg", "JSREADY"}});
  StartDrag();
}

// Reads like the helper does: the bytes, and the descriptors that come with them.
ssize_t Receive(char* buffer, size_t size, std::deque<int>& descriptors)
{
  iovec data{buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(kSocket, &message, MSG_CMSG_CLOEXEC);
  if (n >= 0)
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
      if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
        for (size_t i = 0; i < (header->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i)
        {
          int descriptor = -1;
          std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
          descriptors.push_back(descriptor);
        }
  return n;
}

constexpr uint32_t kFloodWindowBase = 0x20000000;

// A flood written in large pieces, so that the socket is always full.
void Flood(bool windows)
{
  const char* count = getenv("DRAVELUNE_FAKE_HELPER_FLOOD_FRAMES");
  const uint32_t frames = count ? static_cast<uint32_t>(std::strtoul(count, nullptr, 10)) : 200000;
  std::string bytes;
  for (uint32_t i = 1; i <= frames; ++i)
  {
    if (windows)
      bytes += WebViewFrames::EncodeWindow(kFloodWindowBase + i);
    else
      WebViewFrames::Encode(WebViewFrames::Kind::kPageMessage, nlohmann::json{{"msg", "FLOOD"}, {"i", i}}.dump(), bytes);
    if (bytes.size() >= (1u << 20) || i == frames)
    {
      for (size_t sent = 0; sent < bytes.size();)
      {
        const ssize_t n = send(kSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
          std::exit(0);
        sent += static_cast<size_t>(n);
      }
      bytes.clear();
    }
  }
}

// A process that waits to be ended; in a session of its own when `ownSession`. It is in
// place (its session made) when this returns, as a program a launcher has started is.
pid_t StartIdleProcess(bool ownSession)
{
  int ready[2];
  if (pipe(ready) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid == 0)
  {
    if (ownSession)
      setsid();
    // Nothing of the test's: no socket, no output pipes held open.
    close(kSocket);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
      dup2(null, fd);
    close(ready[0]);
    close(ready[1]);
    for (;;)
      pause();
  }
  close(ready[1]);
  char byte;
  // The child's end closes once it is in place (or gone).
  while (read(ready[0], &byte, 1) < 0 && errno == EINTR)
  {}
  close(ready[0]);
  return pid;
}

nlohmann::json Report(int argc, char** argv)
{
  nlohmann::json fds = nlohmann::json::array();
  if (DIR* dir = opendir("/proc/self/fd"))
  {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir))
        fds.push_back(std::atoi(entry->d_name));
    closedir(dir);
  }
  nlohmann::json args = nlohmann::json::array();
  for (int i = 1; i < argc; ++i)
    args.push_back(argv[i]);
  auto env = [](const char* name) {
    return getenv(name) ? nlohmann::json(getenv(name)) : nlohmann::json();
  };
  return {{"msg", "REPORT"},
          {"fds", fds},
          {"args", args},
          {"LD_PRELOAD", env("LD_PRELOAD")},
          {"GDK_BACKEND", env("GDK_BACKEND")},
          {"GDK_SCALE", env("GDK_SCALE")},
          {"LD_LIBRARY_PATH", env("LD_LIBRARY_PATH")}};
}
} // namespace

int main(int argc, char** argv)
{
  if (argc == 2 && std::strcmp(argv[1], kHelperProbeArg) == 0)
    return getenv("DRAVELUNE_FAKE_HELPER_PROBE_FAILS") ? 1 : 0;
  HelperArgs args;
  if (!ParseHelperArgs(argc, argv, args) || args.socketFd != kSocket)
    return 2;
  const std::string mode = getenv("DRAVELUNE_FAKE_HELPER") ? getenv("DRAVELUNE_FAKE_HELPER") : "echo";
  if (mode == "crash")
    std::abort();
  if (mode == "hang")
  {
    for (;;)
      pause();
  }
  if (mode == "oversize")
  {
    const std::string header("\xff\xff\xff\x7f\x10", 5);
    write(kSocket, header.data(), header.size());
  }
  if (mode == "page-load")
  {
    // Only the plug-in sends pages: the plug-in's end must drop the connection at the header
    // instead of taking in the payload.
    std::string frame;
    WebViewFrames::Encode(WebViewFrames::Kind::kLoadHtml, std::string(WebViewFrames::kMaxHtmlBytes, 'x'), frame);
    for (size_t sent = 0; sent < frame.size();)
    {
      const ssize_t n = send(kSocket, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        return 0;
      sent += static_cast<size_t>(n);
    }
    for (;;)
      pause();
  }
  if (mode == "report")
    SendMessage(Report(argc, argv));
  if (mode == "flood-windows" || mode == "flood-messages")
    Flood(mode == "flood-windows");
  if (mode == "fork" || mode == "fork-hang")
  {
    const pid_t child = StartIdleProcess(false);
    const pid_t session = StartIdleProcess(true);
    SendMessage({{"msg", "FORKED"}, {"child", child}, {"session", session}});
    if (mode == "fork-hang")
      for (;;)
        pause();
  }
  if (mode == "slow-start")
    WaitForGo();
  if (mode.rfind("flood-", 0) != 0)
    SendFrame(WebViewFrames::Kind::kChildWindow,
              WebViewFrames::EncodeWindow(0x123456).substr(WebViewFrames::kHeaderSize));

  WebViewFrames::FrameReader reader(WebViewFrames::Sender::kPlugin);
  std::deque<int> descriptors;
  char buffer[65536];
  for (;;)
  {
    ContinueDrag();
    if (!WaitForInput())
      continue;
    const ssize_t n = Receive(buffer, sizeof buffer, descriptors);
    if (n <= 0)
      return 0;
    reader.Append(buffer, static_cast<size_t>(n));
    WebViewFrames::Frame frame;
    for (;;)
    {
      const auto result = reader.Next(frame);
      if (result == WebViewFrames::FrameReader::Result::kBroken)
        return 3;
      if (result == WebViewFrames::FrameReader::Result::kNeedMore)
        break;
      switch (frame.kind)
      {
        case WebViewFrames::Kind::kLoadHtml: LoadPage(frame.payload, false); break;
        case WebViewFrames::Kind::kLoadHtmlFile:
        {
          std::string html;
          if (descriptors.empty() || !SealedFile::Read(descriptors.front(), WebViewFrames::kMaxHtmlBytes, html))
            return 6;
          close(descriptors.front());
          descriptors.pop_front();
          LoadPage(html, true);
          break;
        }
        case WebViewFrames::Kind::kScript:
          // "visibility:0" and "visibility:1" come back as the helper's visibility reports.
          if (frame.payload.rfind("visibility:", 0) == 0)
            SendFrame(WebViewFrames::Kind::kVisibility, std::string(1, frame.payload.substr(11) == "1" ? 1 : 0));
          else
            SendMessage({{"msg", "ECHO"}, {"script", frame.payload}});
          break;
        case WebViewFrames::Kind::kResize:
        {
          int width = 0;
          int height = 0;
          WebViewFrames::DecodeSize(frame.payload, width, height);
          SendMessage({{"msg", "SIZE"}, {"w", width}, {"h", height}});
          break;
        }
        case WebViewFrames::Kind::kScale:
        {
          double scale = 0;
          if (!WebViewFrames::DecodeScale(frame.payload, scale))
            return 5;
          SendMessage({{"msg", "SCALE"}, {"scale", scale}});
          break;
        }
        case WebViewFrames::Kind::kQuit: return 0;
        default: return 4;
      }
    }
  }
}
