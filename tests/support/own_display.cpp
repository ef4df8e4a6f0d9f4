// A display of its own for each test process of the folders whose tests open windows: an Xvfb
// server started before the first test, named in DISPLAY for this process and everything it starts
// (korvel, its scenario children, a browser), and ended with the process. CTest runs each test as a
// process of its own, so tests that open windows run side by side without one's window covering
// another's, or one's server resetting under another.
//
// KORVEL_TEST_SHARED_DISPLAY=1 keeps the DISPLAY given (to watch the windows on a desktop).
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/x_server.h"

namespace korvel::testing {
namespace {

class OwnDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* shared = std::getenv("KORVEL_TEST_SHARED_DISPLAY");
    if (shared != nullptr && std::string(shared) == "1") return;
    server_ = std::make_unique<XServer>();
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start: these tests open windows on one (apt-get install xvfb)";
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    ::unsetenv("XAUTHORITY");  // the server checks no cookie, and another server's would not fit
  }
  void TearDown() override { server_.reset(); }

  std::unique_ptr<XServer> server_;
};

OwnDisplay* const own_display = static_cast<OwnDisplay*>(::testing::AddGlobalTestEnvironment(new OwnDisplay));

}  // namespace

int own_display_server() { return own_display->server_ ? own_display->server_->pid() : -1; }

}  // namespace korvel::testing
