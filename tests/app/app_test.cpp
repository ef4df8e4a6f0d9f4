// The host-app driver without a rack: which app folders are taken, how a test copy is quit (and
// that nothing else ever is), and how the eval port's answers are read.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/channels.h"
#include "common/files.h"
#include "platform/detached.h"
#include "platform/process.h"
#include "support/scoped.h"

namespace korvel::app {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

// An app folder with the given pieces.
fs::path make_app(const fs::path& at, const std::string& version, const std::string& ui_file,
                  bool executable = true) {
  fs::create_directories(at / "Contents" / "MacOS");
  if (executable) std::ofstream(at / "Contents" / "MacOS" / "korvel-rack") << "#!/bin/sh\n";
  if (!version.empty())
    std::ofstream(at / "Contents" / "Info.plist")
        << "<plist><dict><key>CFBundleShortVersionString</key>\n  <string> " << version << " </string></dict></plist>";
  fs::create_directories(at / "Contents" / "Resources" / "ui");
  if (!ui_file.empty()) std::ofstream(at / "Contents" / "Resources" / "ui" / ui_file) << "x";
  return at;
}

TEST(Inspect, TakesOnlyATestBuildOfAtLeastOneZeroZero) {
  TempFolder t;
  struct Case {
    std::string version, ui;
    bool executable;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"1.0.0", "vst.html", true, ""},
      {"1.2.0-beta", "vst.html", true, ""},
      {"dev", "vst.html", true, ""},
      {"0.9.5", "vst.html", true, "{} is Korvel 0.9.5; plate checks need 1.0.0 or newer"},
      {"1.0.0", "ui.pak", true,
       "{} is a sealed release: its editor is encrypted and it has no test hooks, which the plate steps drive the app "
       "through"},
      {"1.0.0", "", true, "{} has no editor folder at Contents/Resources/ui"},
      {"", "vst.html", true, "{} has no readable version"},
      {"1.0.0", "vst.html", false, "{} has no executable"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path app = make_app(t / ("A" + std::to_string(n++) + ".app"), c.version, c.ui, c.executable);
    auto build = inspect(app);
    if (c.message.empty()) {
      EXPECT_TRUE(build) << c.version << " " << build.message();
      if (build) {
        EXPECT_EQ(build->version, c.version);
      }
    } else {
      std::string want = c.message;
      want.replace(want.find("{}"), 2, app.string());
      EXPECT_EQ(build.message(), want);
    }
  }
  EXPECT_EQ(inspect(t / "none.app").message(), (t / "none.app").string() + " is not a Korvel app (no Contents/MacOS)");
}

TEST(Locate, KorvelAppDecidesAloneAndTheStandardPlacesAreSearchedOtherwise) {
  TempFolder t;
  const fs::path sealed = make_app(t / "Sealed.app", "1.0.0", "ui.pak");
  make_app(t / "home" / "Applications" / "Korvel.app", "0.9.0", "vst.html");
  ScopedEnv env("HOME", (t / "home").string());
  env.set("KORVEL_APP", sealed.string());
  EXPECT_EQ(locate().message().rfind("KORVEL_APP: " + sealed.string() + " is a sealed release", 0), 0u);

  env.unset("KORVEL_APP");
  env.set("KORVEL_APP_BINARY", "/nonexistent");  // alone it is ignored
  env.unset("KORVEL_APP_UI");
  if (!fs::exists("/opt/Korvel Test.app") && !fs::exists("/opt/Korvel.app")) {
    EXPECT_EQ(locate().message(),
              "the plate steps need a Korvel app (version 1.0.0 or newer) built with its test hooks, and none was found.\n"
              "  " + (t / "home" / "Applications" / "Korvel.app").string() +
                  " is Korvel 0.9.0; plate checks need 1.0.0 or newer\n"
                  "Point KORVEL_APP at the .app of such a build. The released Korvel from the Tavrin is sealed and cannot "
                  "be used.");
    fs::remove_all(t / "home" / "Applications");
    EXPECT_NE(locate().message().find("none was found. Looked in /opt and ~/Applications.\n"), std::string::npos);
  }
  env.set("KORVEL_APP_UI", (t / "ui").string());
  EXPECT_EQ(locate().message(), "KORVEL_APP_BINARY: there is no Korvel at /nonexistent");
  env.set("KORVEL_APP_BINARY", (sealed / "Contents" / "MacOS" / "korvel-rack").string());
  EXPECT_EQ(locate().message(), "KORVEL_APP_UI: the editor is not built at " + (t / "ui").string());
}

TEST(StateFolder, XdgStateHomeWhenAbsoluteElseTheHomesLocalState) {
  EXPECT_EQ(state_folder_for("/x/state", "/home/u"), fs::path("/x/state/korvel"));
  EXPECT_EQ(state_folder_for("relative/state", "/home/u"), fs::path("/home/u/.local/state/korvel"));
  EXPECT_EQ(state_folder_for("", "/home/u"), fs::path("/home/u/.local/state/korvel"));
  EXPECT_EQ(state_folder_for(nullptr, "/home/u"), fs::path("/home/u/.local/state/korvel"));
  EXPECT_EQ(state_folder_for(nullptr, ""), std::nullopt);
  EXPECT_EQ(state_folder_for(nullptr, nullptr), std::nullopt);
}

TEST(RackSettings, XdgConfigHomeWhenAbsoluteElseTheHomesConfig) {
  EXPECT_EQ(rack_settings_for("/x/config", "/home/u"), fs::path("/x/config/korvel/rack/settings.json"));
  EXPECT_EQ(rack_settings_for("relative/config", "/home/u"), fs::path("/home/u/.config/korvel/rack/settings.json"));
  EXPECT_EQ(rack_settings_for("", "/home/u"), fs::path("/home/u/.config/korvel/rack/settings.json"));
  EXPECT_EQ(rack_settings_for(nullptr, "/home/u"), fs::path("/home/u/.config/korvel/rack/settings.json"));
  EXPECT_EQ(rack_settings_for("/x/config", nullptr), fs::path("/x/config/korvel/rack/settings.json"));
  EXPECT_EQ(rack_settings_for(nullptr, nullptr), std::nullopt);
}

TEST(StateFolder, OneThatCannotBeMadeIsOneLineNamingIt) {
  TempFolder t;
  std::ofstream(t / "file") << "x";
  make_app(t / "A.app", "1.0.0", "vst.html");
  ScopedEnv env("KORVEL_APP", (t / "A.app").string());
  env.set("XDG_STATE_HOME", (t / "file" / "state").string());
  auto opened = open(std::nullopt, UnderTest{t / "Gain.vst3", ""});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.message().rfind("making the test copy's folders: " + (t / "file" / "state" / "korvel").string() + ": ", 0),
            0u)
      << opened.message();
  EXPECT_EQ(opened.message().find('\n'), std::string::npos);
}

// A bundle folder with a moduleinfo.json declaring one class (none when `cid` is empty).
fs::path make_bundle(const fs::path& at, const std::string& cid) {
  fs::create_directories(at / "Contents" / "Resources");
  if (!cid.empty())
    std::ofstream(at / "Contents" / "Resources" / "moduleinfo.json")
        << "{\"Name\": \"x\", // a comment, as hosts allow\n \"Classes\": [{\"CID\": \"" << cid << "\"}]}";
  return at;
}

TEST(PluginFolder, TheBundleUnderTestWinsOverANamesakeAndATwinOfItsClass) {
  TempFolder t;
  const std::string cid = "0123456789ABCDEF0123456789ABCDEF";
  const fs::path under = make_bundle(t / "build" / "Gain.vst3", cid);
  make_bundle(t / "user" / "Gain.vst3", cid);                                // a namesake, installed
  make_bundle(t / "user" / "Gain Release.vst3", "0123456789abcdef0123456789abcdef");  // a twin of its class
  make_bundle(t / "user" / "Other.vst3", "FFFF456789ABCDEF0123456789ABCDEF");
  make_bundle(t / "user" / "Bare.vst3", "");                                 // declares nothing
  const fs::path folder = t / "home" / ".vst3";
  // Given with a trailing separator, as a shell's completion leaves it.
  ASSERT_TRUE(fill_plugin_folder(folder, UnderTest{under.string() + "/", cid}, t / "user"));

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    EXPECT_TRUE(e.is_symlink()) << e.path();
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Bare.vst3", "Gain.vst3", "Other.vst3"}));
  EXPECT_EQ(fs::read_symlink(folder / "Gain.vst3"), under);
  EXPECT_EQ(fs::read_symlink(folder / "Other.vst3"), t / "user" / "Other.vst3");

  // No folder of the user's: the bundle under test alone.
  const fs::path alone = t / "home2" / ".vst3";
  ASSERT_TRUE(fill_plugin_folder(alone, UnderTest{under, cid}, t / "nothing"));
  EXPECT_EQ(std::distance(fs::directory_iterator(alone), fs::directory_iterator()), 1);
}

// Starts a shell loop outside this process's family whose command line carries `marker` (and so,
// when the marker is the test bundle's executable, looks like a test copy); answers its pid.
std::uint32_t start_stand_in(const std::string& script, const std::string& marker) {
  const std::string tag = "korvel-app-test-" + std::to_string(::getpid()) + "-" + std::to_string(rand());
  EXPECT_TRUE(platform::start_detached("/bin/sh", {"-c", script, tag, marker}, {}));
  for (int i = 0; i < 100; ++i) {
    const platform::ToolRun found = platform::run_tool({"pgrep", "-f", tag});
    if (found.succeeded()) return static_cast<std::uint32_t>(std::stoul(found.out));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the stand-in did not start";
  return 0;
}

TEST(QuitPid, EndsATestCopyAndNeverTouchesAnythingElse) {
  const std::string copy_exe = (bundle_path() / "Contents" / "MacOS" / "korvel-rack").string();
  const std::uint32_t other = start_stand_in("while :; do sleep 0.2; done", "/not/a/test/copy");
  const std::uint32_t copy = start_stand_in("while :; do sleep 0.2; done", copy_exe);
  ASSERT_TRUE(alive(other) && alive(copy));
  EXPECT_NE(args_of(copy).find(bundle_path().string()), std::string::npos);

  quit_pid(other);
  EXPECT_TRUE(alive(other));
  quit_pid(copy);
  EXPECT_FALSE(alive(copy));
  (void)platform::run_tool({"kill", "-KILL", std::to_string(other)});

  // One that ignores the polite quit is killed after about ten seconds.
  const std::uint32_t stubborn = start_stand_in("trap '' TERM; while :; do sleep 0.2; done", copy_exe);
  const auto start = std::chrono::steady_clock::now();
  quit_pid(stubborn);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
  EXPECT_FALSE(alive(stubborn));
  EXPECT_FALSE(alive(0));
}

TEST(NotePid, WritesThePidWhenTheFileIsNamed) {
  TempFolder t;
  ScopedEnv env("KORVEL_VERIFY_APP_PID_FILE", (t / "pid").string());
  std::ofstream(t / "pid") << "999999 and more";
  note_pid(4321);
  EXPECT_EQ(*read_file(t / "pid"), "4321");
  env.unset("KORVEL_VERIFY_APP_PID_FILE");
  note_pid(1);  // nothing to write to, nothing happens
  EXPECT_EQ(*read_file(t / "pid"), "4321");
}

// A one-connection server on 127.0.0.1 that answers every request with `answer`.
class OneShotServer {
 public:
  explicit OneShotServer(std::string answer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, answer = std::move(answer)] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buffer[65536];
      (void)::recv(c, buffer, sizeof buffer, 0);
      (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  ~OneShotServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(Eval, AnswersAreReadFromTheBodyOnly) {
  struct Case {
    std::string answer, message;
    Json result;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 500 Oops\r\n\r\n{\"ok\":true,\"result\":[1,\"a\"]}", "", Json::array({1, "a"})},
      {"HTTP/1.1 200 OK\r\n\r\n{\"ok\":true}", "", Json()},
      {"HTTP/1.1 200 OK\r\n\r\n{\"ok\":false}", "Tulm: the eval failed", Json()},
      {"HTTP/1.1 200 OK\r\n\r\n{\"ok\":false,\"error\":\"ReferenceError: x\"}", "Tulm: ReferenceError: x", Json()},
      {"HTTP/1.1 200 OK\r\n\r\n<html>", "Tulm answered something that is not JSON", Json()},
      {"{\"ok\":true,\"result\":1}", "Tulm answered something that is not JSON", Json()},
  };
  for (const Case& c : cases) {
    OneShotServer server(c.answer);
    auto result = eval(server.port(), "1");
    if (c.message.empty()) {
      ASSERT_TRUE(result) << result.message();
      EXPECT_EQ(*result, c.result);
    } else {
      EXPECT_EQ(result.message(), c.message);
    }
  }
  OneShotServer jpeg(std::string("HTTP/1.1 200 OK\r\n\r\n\xFF\xD8\xFF\xE0rest", 24));
  EXPECT_EQ(shot(jpeg.port()).value_or("").substr(0, 2), "\xFF\xD8");
  OneShotServer text("HTTP/1.1 200 OK\r\n\r\nnot a picture");
  EXPECT_FALSE(shot(text.port()));
}

TEST(Agent, AnAnswerEncodedTwiceIsReadAndErrorsAreMessages) {
  {
    OneShotServer server("HTTP/1.1 200 OK\r\n\r\n" +
                         Json{{"ok", true}, {"result", Json(Json{{"ok", true}, {"value", 7}}.dump()).dump()}}.dump());
    auto value = agent(server.port(), "ping", Json::object());
    ASSERT_TRUE(value) << value.message();
    EXPECT_EQ(*value, 7);
  }
  {
    OneShotServer server("HTTP/1.1 200 OK\r\n\r\n" +
                         Json{{"ok", true}, {"result", Json{{"ok", false}, {"error", "no module"}}.dump()}}.dump());
    EXPECT_EQ(agent(server.port(), "locate", Json::object()).message(), "no module");
  }
  EXPECT_TRUE(agent_source().find("korvel-verify-1") != std::string::npos);
  EXPECT_TRUE(agent_source().find("__AGENT_VERSION__") == std::string::npos);
}

TEST(Loom, ABadOriginOrAClosedPortIsAMessage) {
  App app;
  app.origin = "brasqplugin://ui\n";
  EXPECT_EQ(loom(app, "shell.status", Json::object()).message(), "shell.status: a bad origin");
  app.origin = "brasqplugin://ui";
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);  // a port nothing listens on once it is closed
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    app.loom_port = ntohs(a.sin_port);
    ::close(fd);
  }
  EXPECT_EQ(loom(app, "shell.status", Json::object()).message().rfind("shell.status: Korvel's socket refused the connection: ", 0), 0u);
}

}  // namespace
}  // namespace korvel::app
