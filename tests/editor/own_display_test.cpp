// The X server each test process of the window-opening folders is given: its own, started by this
// process, named in DISPLAY, and accepting connections.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/x_server.h"
#include "support/processes.h"

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <X11/Xlib.h>

namespace korvel::testing {
namespace {

TEST(OwnDisplay, EachTestProcessOpensWindowsOnAServerOfItsOwn) {
  const char* shared = std::getenv("KORVEL_TEST_SHARED_DISPLAY");
  if (shared != nullptr && std::string(shared) == "1") GTEST_SKIP() << "KORVEL_TEST_SHARED_DISPLAY=1 keeps the display given";
  const int server = own_display_server();
  ASSERT_GT(server, 0);
  EXPECT_EQ(stat_field(server, 4), std::optional<long>(::getpid())) << "the server is this process's child";
  EXPECT_EQ(process_name(server), "Xvfb");

  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display != nullptr && display[0] == ':') << (display ? display : "(unset)");
  Display* connection = XOpenDisplay(nullptr);
  ASSERT_NE(connection, nullptr) << display;
  // The process at the other end of the connection is this process's server.
  ucred peer{};
  socklen_t size = sizeof peer;
  ASSERT_EQ(::getsockopt(ConnectionNumber(connection), SOL_SOCKET, SO_PEERCRED, &peer, &size), 0);
  EXPECT_EQ(peer.pid, server) << display;
  EXPECT_EQ(DisplayWidth(connection, DefaultScreen(connection)), 1280);
  XCloseDisplay(connection);
}

}  // namespace
}  // namespace korvel::testing
