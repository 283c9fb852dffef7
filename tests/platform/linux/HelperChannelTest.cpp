// The helper's end of the socket against a plug-in end that the test plays: a flood the
// plug-in does not read, frames of kinds only the helper may send, and pages that come as
// sealed memory files, each with its own frame.

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ProcessCensus.h"
#include "platform/linux/SealedFile.h"
#include "platform/linux/helper/HelperChannel.h"

namespace
{
using namespace std::chrono_literals;
using WebViewFrames::Kind;

class HelperChannelTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    plugin = ends[1];
    fcntl(plugin, F_SETFL, fcntl(plugin, F_GETFL) | O_NONBLOCK);
    channel = std::make_unique<HelperChannel>(
        ends[0],
        [this](WebViewFrames::Frame& frame) {
          received.push_back(frame);
          if (onFrame)
            onFrame(frame);
        },
        [this] { ++closed; });
  }
  void TearDown() override
  {
    channel.reset();
    close(plugin);
  }

  // Runs the helper's main loop and reads the plug-in's end until `done`; false on timeout.
  bool Serve(const std::function<bool()>& done, std::chrono::seconds timeout = 20s)
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done())
    {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      ReadPluginEnd();
      g_main_context_iteration(nullptr, FALSE);
    }
    return true;
  }
  void ReadPluginEnd()
  {
    char buffer[65536];
    ssize_t n;
    while ((n = read(plugin, buffer, sizeof buffer)) > 0)
    {
      reader.Append(buffer, static_cast<size_t>(n));
      WebViewFrames::Frame frame;
      while (reader.Next(frame) == WebViewFrames::FrameReader::Result::kFrame)
        sent.push_back(frame.payload);
    }
  }
  void WriteToHelper(Kind kind, const std::string& payload)
  {
    std::string bytes;
    ASSERT_TRUE(WebViewFrames::Encode(kind, payload, bytes));
    ASSERT_EQ(write(plugin, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Sends the frame with a descriptor beside its first byte, as the plug-in sends a page.
  void WriteToHelper(Kind kind, const std::string& payload, int descriptor)
  {
    std::string bytes;
    ASSERT_TRUE(WebViewFrames::Encode(kind, payload, bytes));
    iovec data{bytes.data(), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    ASSERT_EQ(sendmsg(plugin, &message, MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  int plugin = -1;
  std::unique_ptr<HelperChannel> channel;
  std::function<void(WebViewFrames::Frame&)> onFrame; // runs while the channel hands the frame out
  std::vector<WebViewFrames::Frame> received;
  int closed = 0;
  WebViewFrames::FrameReader reader{WebViewFrames::Sender::kHelper};
  std::vector<std::string> sent; // payloads that reached the plug-in's end
};

std::string Message(int index) { return std::to_string(index) + ":" + std::string(32 << 10, 'x'); }
int IndexOf(const std::string& payload) { return std::stoi(payload.substr(0, payload.find(':'))); }
} // namespace

TEST_F(HelperChannelTest, AFloodThePluginDoesNotReadStaysBoundedAndTheStreamStaysWhole)
{
  // 64 MiB of page messages while the plug-in's end reads nothing.
  constexpr int kFlood = 2048;
  testing::internal::CaptureStderr();
  for (int i = 0; i < kFlood; ++i)
    channel->Send(Kind::kPageMessage, Message(i));
  EXPECT_LE(channel->QueuedBytes(), OutgoingQueue::kMaxBytes);
  const std::string firstFlood = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(firstFlood.begin(), firstFlood.end(), '\n'), 1) << firstFlood;

  // The plug-in reads again: whole frames in order, the oldest first, then a gap; later
  // messages pass again.
  ASSERT_TRUE(Serve([&] { return channel->QueuedBytes() == 0; }));
  ReadPluginEnd();
  ASSERT_FALSE(reader.Broken());
  ASSERT_GT(sent.size(), 8u);
  ASSERT_LT(sent.size(), static_cast<size_t>(kFlood));
  for (size_t i = 0; i < sent.size(); ++i)
  {
    EXPECT_EQ(IndexOf(sent[i]), static_cast<int>(i));
    EXPECT_EQ(sent[i], Message(static_cast<int>(i)));
  }
  channel->Send(Kind::kPageMessage, Message(kFlood));
  const size_t before = sent.size();
  ASSERT_TRUE(Serve([&] { return sent.size() == before + 1; }));
  EXPECT_EQ(IndexOf(sent.back()), kFlood);

  // A later flood says so again, once.
  testing::internal::CaptureStderr();
  for (int i = 0; i < kFlood; ++i)
    channel->Send(Kind::kPageMessage, Message(i));
  const std::string secondFlood = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(secondFlood.begin(), secondFlood.end(), '\n'), 1) << secondFlood;
  EXPECT_LE(channel->QueuedBytes(), OutgoingQueue::kMaxBytes);
  EXPECT_EQ(closed, 0);
}

TEST_F(HelperChannelTest, KindsOnlyTheHelperSendsBreakTheConnection)
{
  for (const Kind kind : {Kind::kPageMessage, Kind::kChildWindow, Kind::kLoadFinished})
  {
    TearDown();
    SetUp();
    received.clear();
    closed = 0;
    WriteToHelper(Kind::kScript, "SCVFD(1, 0.5)");
    WriteToHelper(kind, kind == Kind::kLoadFinished ? "" : "1234");
    ASSERT_TRUE(Serve([&] { return closed > 0; }, 10s)) << static_cast<int>(kind);
    EXPECT_EQ(closed, 1);
    // The frame was refused at its header: it never reached the helper's handler.
    for (const auto& frame : received)
      EXPECT_EQ(frame.kind, Kind::kScript);
  }
}

// Pages travel as sealed memory files, each descriptor with the first byte of its frame,
// between scripts and through a small socket buffer that takes every frame in pieces: each
// page-file frame finds its own page waiting, in order, and nothing is left open.
TEST_F(HelperChannelTest, PagesInSealedFilesArriveWithTheirOwnFrames)
{
  constexpr int kPages = 6;
  const int small = 4096;
  const auto page = [](int i) {
    return "<html>" + std::to_string(i) + std::string(100000 + i * 7919, 'p') + "</html>";
  };
  OutgoingQueue queue(64u << 20);
  for (int i = 0; i < kPages; ++i)
  {
    std::string script, file;
    ASSERT_TRUE(WebViewFrames::Encode(Kind::kScript,
                                      "SCVFD(" + std::to_string(i) + ", " + std::string(30000, '0') + ")", script));
    ASSERT_TRUE(WebViewFrames::Encode(Kind::kLoadHtmlFile, {}, file));
    const int descriptor = SealedFile::Create(page(i));
    ASSERT_GE(descriptor, 0);
    ASSERT_TRUE(queue.Push(std::move(script)));
    ASSERT_TRUE(queue.Push(std::move(file), descriptor));
  }
  // A channel of its own, whose handler takes the page files.
  std::vector<std::string> pages;
  int scripts = 0;
  channel.reset();
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  close(plugin);
  plugin = ends[1];
  setsockopt(plugin, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  fcntl(plugin, F_SETFL, fcntl(plugin, F_GETFL) | O_NONBLOCK);
  channel = std::make_unique<HelperChannel>(
      ends[0],
      [&](WebViewFrames::Frame& frame) {
        if (frame.kind == Kind::kScript)
          ++scripts;
        if (frame.kind != Kind::kLoadHtmlFile)
          return;
        const int descriptor = channel->TakeDescriptor();
        std::string html;
        EXPECT_TRUE(SealedFile::Read(descriptor, WebViewFrames::kMaxHtmlBytes, html));
        pages.push_back(html);
        close(descriptor);
      },
      [this] { ++closed; });
  ASSERT_TRUE(Serve([&] {
    EXPECT_NE(queue.SendTo(plugin), OutgoingQueue::SendResult::kBroken);
    return static_cast<int>(pages.size()) == kPages;
  }));
  EXPECT_EQ(scripts, kPages);
  for (int i = 0; i < kPages; ++i)
    EXPECT_EQ(pages[static_cast<size_t>(i)], page(i)) << i;
  EXPECT_EQ(channel->TakeDescriptor(), -1);
  EXPECT_EQ(closed, 0);
}

// A descriptor belongs to the frame it came with: one that came with another frame is closed
// with that frame and never taken for a later page, whose own descriptor it takes; a page
// that came without one finds none.
TEST_F(HelperChannelTest, ADescriptorBelongsToTheFrameItCameWith)
{
  const int descriptorsBefore = ProcessCensus::OpenDescriptors();
  std::vector<std::string> pages;
  onFrame = [&](WebViewFrames::Frame& frame) {
    if (frame.kind != Kind::kLoadHtmlFile)
      return;
    const int descriptor = channel->TakeDescriptor();
    std::string html;
    pages.push_back(descriptor >= 0 && SealedFile::Read(descriptor, WebViewFrames::kMaxHtmlBytes, html) ? html
                                                                                                        : "none");
    if (descriptor >= 0)
      close(descriptor);
  };
  const auto sendWithPage = [&](Kind kind, const std::string& payload, const std::string& page) {
    const int file = SealedFile::Create(page);
    ASSERT_GE(file, 0);
    WriteToHelper(kind, payload, file);
    close(file);
  };
  sendWithPage(Kind::kScript, "SCVFD(1, 0.5)", "<html>stale</html>");
  sendWithPage(Kind::kLoadHtmlFile, "", "<html>sent</html>");
  sendWithPage(Kind::kScale, WebViewFrames::EncodeScale(1.5).substr(WebViewFrames::kHeaderSize), "<html>stale</html>");
  WriteToHelper(Kind::kLoadHtmlFile, "");
  ASSERT_TRUE(Serve([&] { return received.size() == 4; }));
  EXPECT_EQ(pages, (std::vector<std::string>{"<html>sent</html>", "none"}));
  EXPECT_EQ(channel->TakeDescriptor(), -1);
  // Nothing is held: the stray descriptors were closed with their frames.
  EXPECT_EQ(ProcessCensus::OpenDescriptors(), descriptorsBefore);
  EXPECT_EQ(closed, 0);
}
