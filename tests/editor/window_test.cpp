// The editor window with a stand-in view: sizes, resizing both ways, the close button,
// the close order, the run loop the frame offers, and the main-thread rule.
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "display.h"
#include "host/run_loop.h"
#include "host/vst3/window.h"
#include "platform/window.h"

namespace korvel::host {
using namespace ::korvel::host::vst3;
namespace {

namespace v = vst3;
namespace L = vst3::Linux;

// Records what the host asks of it.
class FakeView final : public v::Object<v::IPlugView> {
 public:
  int width = 300;
  int height = 200;
  bool resizable = true;
  bool supports_platform = true;
  bool refuse_attach = false;
  std::vector<std::string> calls;
  std::vector<std::pair<int, int>> sizes_told;  // onSize
  v::IPtr<v::IPlugFrame> frame;
  void* parent = nullptr;
  std::function<void(FakeView&)> when_attached;

  v::tresult isPlatformTypeSupported(v::FIDString type) override {
    return supports_platform && std::string(type) == "X11EmbedWindowID" ? v::kResultTrue : v::kResultFalse;
  }
  v::tresult attached(void* p, v::FIDString type) override {
    calls.push_back(std::string("attached ") + type);
    if (refuse_attach) return v::kResultFalse;
    parent = p;
    if (when_attached) when_attached(*this);
    return v::kResultOk;
  }
  v::tresult removed() override {
    calls.push_back("removed");
    return v::kResultOk;
  }
  v::tresult onWheel(float) override { return v::kResultFalse; }
  v::tresult onKeyDown(v::char16, v::int16, v::int16) override { return v::kResultFalse; }
  v::tresult onKeyUp(v::char16, v::int16, v::int16) override { return v::kResultFalse; }
  v::tresult getSize(v::ViewRect* r) override {
    *r = v::ViewRect{0, 0, width, height};
    return v::kResultOk;
  }
  v::tresult onSize(v::ViewRect* r) override {
    sizes_told.emplace_back(r->right - r->left, r->bottom - r->top);
    return v::kResultOk;
  }
  v::tresult onFocus(v::TBool) override { return v::kResultOk; }
  v::tresult setFrame(v::IPlugFrame* f) override {
    calls.push_back(f ? "setFrame" : "setFrame null");
    frame = v::IPtr<v::IPlugFrame>::share(f);
    return v::kResultOk;
  }
  v::tresult canResize() override { return resizable ? v::kResultTrue : v::kResultFalse; }
  v::tresult checkSizeConstraint(v::ViewRect*) override { return v::kResultOk; }
};

class Counter final : public v::Object<L::IEventHandler, L::ITimerHandler> {
 public:
  int fd_calls = 0;
  int timer_calls = 0;
  int fd = -1;
  void onFDIsSet(L::FileDescriptor f) override {
    ++fd_calls;
    char buffer[64];
    (void)!::read(f, buffer, sizeof buffer);
  }
  void onTimer() override { ++timer_calls; }
};

// Opens a window around `view` (which the window then holds a reference to).
Result<std::unique_ptr<Window>> open_fake(const std::string& title, const v::IPtr<FakeView>& view,
                                          std::function<void()> close_hook = [] {}) {
  return Window::open_with(
      title,
      [&](SizeCall resize) -> Result<View> {
        if (!view->supports_platform) return error("Fake's editor does not draw in a X11 window");
        View made;
        made.view = view;
        made.frame = v::make_object<Frame>(std::move(resize));
        made.view->setFrame(made.frame.get());
        return made;
      },
      std::move(close_hook));
}

void settle() {
  for (int i = 0; i < 10; ++i) pump(0.01);
}

TEST(EditorWindow, OpensAtTheViewsSizeOrAt800By600WhenItHasNone) {
  KORVEL_NEEDS_DISPLAY();
  struct Case {
    int width, height;
    std::pair<int, int> expected;
  };
  for (const Case& c : {Case{300, 200, {300, 200}}, Case{0, 0, {800, 600}}, Case{0, 50, {800, 600}}}) {
    auto view = v::make_object<FakeView>();
    view->width = c.width;
    view->height = c.height;
    auto window = open_fake("sizes", view);
    ASSERT_TRUE(window) << window.message();
    EXPECT_EQ((*window)->size(), c.expected) << c.width << "x" << c.height;
    settle();
    EXPECT_EQ((*window)->size(), c.expected) << c.width << "x" << c.height;
  }
}

TEST(EditorWindow, AttachesTheViewToTheWindowIdAndIsResizableOnlyWhenTheViewSaysSo) {
  KORVEL_NEEDS_DISPLAY();
  for (bool resizable : {true, false}) {
    auto view = v::make_object<FakeView>();
    view->resizable = resizable;
    auto window = open_fake("resizable", view);
    ASSERT_TRUE(window) << window.message();
    EXPECT_EQ(platform::window_resizable((*window)->id()), resizable);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(view->parent), static_cast<std::uintptr_t>((*window)->id()));
    EXPECT_EQ(view->calls, (std::vector<std::string>{"setFrame", "attached X11EmbedWindowID"}));
  }
}

TEST(EditorWindow, AViewThatAsksForASizeResizesTheWindowAndIsTold) {
  KORVEL_NEEDS_DISPLAY();
  auto view = v::make_object<FakeView>();
  auto window = open_fake("resize request", view);
  ASSERT_TRUE(window) << window.message();
  v::ViewRect asked{0, 0, 600, 400};
  EXPECT_EQ(view->frame->resizeView(view.get(), &asked), v::kResultOk);
  EXPECT_EQ((*window)->size(), (std::pair<int, int>{600, 400}));
  ASSERT_FALSE(view->sizes_told.empty());
  EXPECT_EQ(view->sizes_told.front(), (std::pair<int, int>{600, 400}));
  settle();
  EXPECT_EQ((*window)->size(), (std::pair<int, int>{600, 400}));

  EXPECT_EQ(view->frame->resizeView(nullptr, &asked), v::kInvalidArgument);
  EXPECT_EQ(view->frame->resizeView(view.get(), nullptr), v::kInvalidArgument);
}

TEST(EditorWindow, AViewThatSettlesOnItsSizeWhenAttachedGetsThatSize) {
  KORVEL_NEEDS_DISPLAY();
  auto view = v::make_object<FakeView>();
  view->when_attached = [](FakeView& self) {
    self.width = 512;
    self.height = 256;
  };
  auto window = open_fake("settles", view);
  ASSERT_TRUE(window) << window.message();
  EXPECT_EQ((*window)->size(), (std::pair<int, int>{512, 256}));
}

TEST(EditorWindow, ANewWindowSizeIsToldToTheView) {
  KORVEL_NEEDS_DISPLAY();
  auto view = v::make_object<FakeView>();
  auto window = open_fake("told", view);
  ASSERT_TRUE(window) << window.message();
  deliver({platform::WindowEvent::Kind::resized, (*window)->id(), 640, 480});
  ASSERT_FALSE(view->sizes_told.empty());
  EXPECT_EQ(view->sizes_told.back(), (std::pair<int, int>{640, 480}));
}

TEST(EditorWindow, TheCloseButtonRunsTheHookAndLeavesTheWindowOpen) {
  KORVEL_NEEDS_DISPLAY();
  auto view = v::make_object<FakeView>();
  int asked = 0;
  auto window = open_fake("close button", view, [&] { ++asked; });
  ASSERT_TRUE(window) << window.message();
  settle();
  platform::ask_window_to_close((*window)->id());
  for (int i = 0; i < 50 && asked == 0; ++i) pump(0.02);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE((*window)->closed());
  EXPECT_EQ(platform::window_titled("close button"), (*window)->id());
  EXPECT_NE(hooks_of((*window)->id()), nullptr);
}

TEST(EditorWindow, CloseDetachesTheViewInOrderAndLeavesNothingBehind) {
  KORVEL_NEEDS_DISPLAY();
  auto view = v::make_object<FakeView>();
  auto counter = v::make_object<Counter>();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  view->when_attached = [&](FakeView& self) {
    auto loop = v::query<L::IRunLoop>(self.frame.get());
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->registerEventHandler(counter.get(), fds[0]), v::kResultOk);
    EXPECT_EQ(loop->registerTimer(counter.get(), 10), v::kResultOk);
  };
  const std::size_t handlers_before = run_loop::handler_count();
  auto window = open_fake("close order", view);
  ASSERT_TRUE(window) << window.message();
  const platform::WindowId id = (*window)->id();
  EXPECT_EQ(run_loop::handler_count(), handlers_before + 1);

  (*window)->close();
  (*window)->close();  // once only
  EXPECT_EQ(view->calls,
            (std::vector<std::string>{"setFrame", "attached X11EmbedWindowID", "setFrame null", "removed"}));
  EXPECT_TRUE((*window)->closed());
  EXPECT_EQ((*window)->size(), (std::pair<int, int>{0, 0}));
  EXPECT_EQ(hooks_of(id), nullptr);
  EXPECT_FALSE(platform::window_titled("close order"));
  // The view forgot to unregister; its handler and timer went with the window.
  EXPECT_EQ(run_loop::handler_count(), handlers_before);
  EXPECT_EQ(counter->ref_count(), 1u);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(EditorWindow, TheRunLoopCallsReadyDescriptorsAndDueTimersUntilUnregistered) {
  KORVEL_NEEDS_DISPLAY();
  auto view = v::make_object<FakeView>();
  auto counter = v::make_object<Counter>();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  v::IPtr<L::IRunLoop> loop;
  view->when_attached = [&](FakeView& self) { loop = v::query<L::IRunLoop>(self.frame.get()); };
  auto window = open_fake("run loop", view);
  ASSERT_TRUE(window) << window.message();
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->registerEventHandler(nullptr, fds[0]), v::kInvalidArgument);
  ASSERT_EQ(loop->registerEventHandler(counter.get(), fds[0]), v::kResultOk);
  ASSERT_EQ(loop->registerTimer(counter.get(), 5), v::kResultOk);

  for (int i = 0; i < 5; ++i) pump(0.01);
  EXPECT_EQ(counter->fd_calls, 0);  // nothing to read yet
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  for (int i = 0; i < 20 && (counter->fd_calls == 0 || counter->timer_calls < 2); ++i) pump(0.01);
  EXPECT_EQ(counter->fd_calls, 1);
  EXPECT_GE(counter->timer_calls, 2);

  EXPECT_EQ(loop->unregisterTimer(counter.get()), v::kResultOk);
  EXPECT_EQ(loop->unregisterEventHandler(counter.get()), v::kResultOk);
  EXPECT_EQ(loop->unregisterTimer(counter.get()), v::kResultFalse);
  const int timers = counter->timer_calls;
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  for (int i = 0; i < 5; ++i) pump(0.01);
  EXPECT_EQ(counter->fd_calls, 1);
  EXPECT_EQ(counter->timer_calls, timers);
  loop.reset();
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(EditorWindow, FailuresLeaveNoWindow) {
  KORVEL_NEEDS_DISPLAY();
  {
    auto view = v::make_object<FakeView>();
    view->refuse_attach = true;
    auto window = open_fake("refused", view);
    ASSERT_FALSE(window);
    EXPECT_EQ(window.message(), "its editor would not open in the window");
    EXPECT_FALSE(platform::window_titled("refused"));
  }
  {
    auto view = v::make_object<FakeView>();
    std::string message = "opened";
    std::thread([&] {
      auto opened = open_fake("background", view);
      if (!opened) message = opened.message();
    }).join();
    EXPECT_EQ(message, "a plug-in's window opens on the main thread");
    EXPECT_TRUE(view->calls.empty());
    EXPECT_FALSE(platform::window_titled("background"));
  }
}

}  // namespace
}  // namespace korvel::host
