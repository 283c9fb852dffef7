// The holder between a host's XEmbed socket and the helper's window, at the X level: three
// connections under Xvfb stand for the host's socket, the plug-in and the helper, so each
// message can be followed to the window and client it reaches.

#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

#include "XTestEnvironment.h"
#include "platform/linux/X11Library.h"
#include "platform/linux/XEmbedRelay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
using namespace std::chrono_literals;

enum : long
{
  kEmbeddedNotify = 0,
  kWindowActivate = 1,
  kRequestFocus = 3,
  kFocusIn = 4,
  kFocusOut = 5,
  kFocusNext = 6,
  kGrabKey = 8,
  kUngrabKey = 9,
  kRegisterAccelerator = 12,
  kUnregisterAccelerator = 13,
  kGtkGrabKey = 108,
  kGtkUngrabKey = 109,
};

// An XEmbed message with its arguments: message, detail, data1, data2.
using XEmbedCall = std::array<long, 4>;

// One X client of the test's own: the host's socket or the helper.
struct Client
{
  Display* display = XOpenDisplay(nullptr);
  Atom xembed = display ? XInternAtom(display, "_XEMBED", False) : None;
  ~Client()
  {
    if (display)
      XCloseDisplay(display);
  }

  Window Create(Window parent, long eventMask)
  {
    XSetWindowAttributes attributes{};
    attributes.event_mask = eventMask;
    const Window window = XCreateWindow(display, parent, 0, 0, 200, 100, 0, CopyFromParent, InputOutput, nullptr,
                                        CWEventMask, &attributes);
    XSync(display, False);
    return window;
  }
  void SendXEmbed(Window to, long message, long detail = 0, long data1 = 0, long data2 = 0)
  {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = xembed;
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = message;
    event.xclient.data.l[2] = detail;
    event.xclient.data.l[3] = data1;
    event.xclient.data.l[4] = data2;
    XSendEvent(display, to, False, NoEventMask, &event);
    XSync(display, False);
  }
  // The next event of the given type, waiting up to a second for it.
  std::optional<XEvent> Next(int type)
  {
    const auto end = std::chrono::steady_clock::now() + 1s;
    XEvent event;
    while (std::chrono::steady_clock::now() < end)
    {
      XSync(display, False);
      while (XPending(display) > 0)
      {
        XNextEvent(display, &event);
        if (event.type == type)
          return event;
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }
  // The XEmbed messages waiting, in order, with their arguments.
  std::vector<XEmbedCall> XEmbedCalls(Window at)
  {
    std::vector<XEmbedCall> calls;
    XSync(display, False);
    XEvent event;
    while (XPending(display) > 0)
    {
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == xembed && event.xclient.window == at)
        calls.push_back({event.xclient.data.l[1], event.xclient.data.l[2], event.xclient.data.l[3],
                         event.xclient.data.l[4]});
    }
    return calls;
  }
  // The XEmbed messages waiting, in order.
  std::vector<long> XEmbedMessages(Window at)
  {
    std::vector<long> messages;
    for (const XEmbedCall& call : XEmbedCalls(at))
      messages.push_back(call[0]);
    return messages;
  }
};

class XEmbedRelayTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!XTestEnvironment::Problem().empty())
      GTEST_SKIP() << XTestEnvironment::Problem();
    ASSERT_TRUE(host.display && helper.display && plugin.IsOpen());
    toplevel = host.Create(DefaultRootWindow(host.display), 0);
    // A socket: its children's map and configure requests come to its owner.
    socket = host.Create(toplevel, SubstructureRedirectMask | SubstructureNotifyMask);
    XMapWindow(host.display, toplevel);
    XMapWindow(host.display, socket);
    XSync(host.display, False);
  }

  // A round trip first (the window check): every event sent before it is then in hand.
  void Serve(XEmbedRelay& relay)
  {
    plugin.WindowExists(relay.Holder());
    plugin.ServeEvents([&relay](XEvent& event) { relay.Handle(event); });
  }

  Client host;
  Client helper;
  XConnection plugin;
  Window toplevel = 0;
  Window socket = 0;
};

TEST_F(XEmbedRelayTest, OnlyAWindowWhoseChildrenAnotherClientRedirectsCountsAsASocket)
{
  EXPECT_TRUE(plugin.RedirectsChildren(static_cast<uint32_t>(socket)));
  EXPECT_FALSE(plugin.RedirectsChildren(static_cast<uint32_t>(toplevel)));
  const Window plain = host.Create(toplevel, SubstructureNotifyMask);
  EXPECT_FALSE(plugin.RedirectsChildren(static_cast<uint32_t>(plain)));
}

TEST_F(XEmbedRelayTest, TheSocketAdoptsTheHolderWhichSaysItIsAMappedXEmbedClient)
{
  const uint32_t holder = plugin.CreateEmbedHolder(static_cast<uint32_t>(socket), 300, 200);
  ASSERT_NE(holder, 0u);
  const auto created = host.Next(CreateNotify);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->xcreatewindow.window, holder);
  // Its map request goes to the socket, which maps it once it has read the holder's info.
  const auto mapRequest = host.Next(MapRequest);
  ASSERT_TRUE(mapRequest);
  EXPECT_EQ(mapRequest->xmaprequest.window, holder);
  const Atom info = XInternAtom(host.display, "_XEMBED_INFO", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(host.display, holder, info, 0, 2, False, info, &type, &format, &count, &after, &data),
            Success);
  ASSERT_EQ(count, 2u);
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  EXPECT_EQ(values[0], 0u); // protocol version
  EXPECT_EQ(values[1], 1u); // mapped
  XFree(data);
}

TEST_F(XEmbedRelayTest, MessagesAndKeysGoBothWaysAndAHelperWindowThatComesLaterHearsTheSocketsState)
{
  const uint32_t holder = plugin.CreateEmbedHolder(static_cast<uint32_t>(socket), 300, 200);
  ASSERT_NE(holder, 0u);
  XEmbedRelay relay(plugin, static_cast<uint32_t>(socket), holder);
  XSync(host.display, False);
  host.XEmbedMessages(socket); // the holder's creation and map request

  // Before any helper window: the socket's state is kept for it.
  host.SendXEmbed(holder, kEmbeddedNotify);
  host.SendXEmbed(holder, kWindowActivate);
  host.SendXEmbed(holder, kFocusIn);
  Serve(relay);

  const Window first = helper.Create(holder, 0);
  relay.SetClient(static_cast<uint32_t>(first));
  EXPECT_EQ(helper.XEmbedMessages(first), (std::vector<long>{kEmbeddedNotify, kWindowActivate, kFocusIn}));

  // A key the socket forwards reaches the helper's window, marked as sent.
  XEvent key{};
  key.xkey.type = KeyPress;
  key.xkey.window = holder;
  key.xkey.root = DefaultRootWindow(host.display);
  key.xkey.keycode = XKeysymToKeycode(host.display, 'a');
  key.xkey.same_screen = True;
  XSendEvent(host.display, holder, False, NoEventMask, &key);
  XSync(host.display, False);
  Serve(relay);
  const auto forwarded = helper.Next(KeyPress);
  ASSERT_TRUE(forwarded);
  EXPECT_EQ(forwarded->xkey.window, first);
  EXPECT_TRUE(forwarded->xkey.send_event);
  EXPECT_EQ(forwarded->xkey.keycode, key.xkey.keycode);

  // What the helper's window asks of its embedder goes on to the socket.
  helper.SendXEmbed(holder, kRequestFocus);
  helper.SendXEmbed(holder, kFocusNext);
  Serve(relay);
  EXPECT_EQ(host.XEmbedMessages(socket), (std::vector<long>{kRequestFocus, kFocusNext}));

  // The helper went away while the socket had taken the focus back: the next one is told it
  // is active, not that it has the focus.
  host.SendXEmbed(holder, kFocusOut);
  Serve(relay);
  EXPECT_EQ(helper.XEmbedMessages(first), (std::vector<long>{kFocusOut}));
  relay.SetClient(0);
  XDestroyWindow(helper.display, first);
  const Window second = helper.Create(holder, 0);
  relay.SetClient(static_cast<uint32_t>(second));
  EXPECT_EQ(helper.XEmbedMessages(second), (std::vector<long>{kEmbeddedNotify, kWindowActivate}));
}

// The key grabs and accelerators a helper's window asked of the socket are let go of at the
// socket when that window goes, each once; those it let go of itself are not sent again.
TEST_F(XEmbedRelayTest, WhatAHelperWindowGrabbedAtTheSocketIsLetGoOfWhenItGoes)
{
  const uint32_t holder = plugin.CreateEmbedHolder(static_cast<uint32_t>(socket), 300, 200);
  ASSERT_NE(holder, 0u);
  XEmbedRelay relay(plugin, static_cast<uint32_t>(socket), holder);
  XSync(host.display, False);
  host.XEmbedMessages(socket);

  for (int helperWindow = 0; helperWindow < 2; ++helperWindow)
  {
    SCOPED_TRACE(helperWindow == 0 ? "the first helper" : "a restarted helper");
    const Window window = helper.Create(holder, 0);
    relay.SetClient(static_cast<uint32_t>(window));
    helper.SendXEmbed(holder, kRegisterAccelerator, 7, 'q', 4);
    helper.SendXEmbed(holder, kRegisterAccelerator, 8, 'w', 4);
    helper.SendXEmbed(holder, kGtkGrabKey, 0, 'e', 1);
    helper.SendXEmbed(holder, kGrabKey, 0, 'r', 0);
    helper.SendXEmbed(holder, kUnregisterAccelerator, 8);
    Serve(relay);
    EXPECT_EQ(host.XEmbedCalls(socket), (std::vector<XEmbedCall>{{kRegisterAccelerator, 7, 'q', 4},
                                                                 {kRegisterAccelerator, 8, 'w', 4},
                                                                 {kGtkGrabKey, 0, 'e', 1},
                                                                 {kGrabKey, 0, 'r', 0},
                                                                 {kUnregisterAccelerator, 8, 0, 0}}));
    relay.SetClient(0);
    XDestroyWindow(helper.display, window);
    XSync(helper.display, False);
    Serve(relay);
    EXPECT_EQ(host.XEmbedCalls(socket), (std::vector<XEmbedCall>{{kGtkUngrabKey, 0, 'e', 1},
                                                                 {kUngrabKey, 0, 'r', 0},
                                                                 {kUnregisterAccelerator, 7, 0, 0}}));
  }
}

TEST_F(XEmbedRelayTest, TheHolderGoesWithTheSocketsWindow)
{
  const uint32_t holder = plugin.CreateEmbedHolder(static_cast<uint32_t>(socket), 300, 200);
  ASSERT_NE(holder, 0u);
  XEmbedRelay relay(plugin, static_cast<uint32_t>(socket), holder);
  Serve(relay);
  EXPECT_FALSE(relay.HolderGone());
  XDestroyWindow(host.display, socket);
  XSync(host.display, False);
  Serve(relay);
  EXPECT_TRUE(relay.HolderGone());
  EXPECT_FALSE(plugin.WindowExists(holder));
}
} // namespace
