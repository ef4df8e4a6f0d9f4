#include "common/x11_view.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace korvel::plugins {

namespace v = korvel::vst3;

namespace {

constexpr int kMinWidth = 120;
constexpr int kMinHeight = 80;

}  // namespace

X11View::X11View(int width, int height) : width_(width), height_(height) {}

X11View::~X11View() { detach(); }

v::tresult X11View::isPlatformTypeSupported(v::FIDString type) {
    return type != nullptr && std::strcmp(type, v::kPlatformTypeX11EmbedWindowID) == 0 ? v::kResultTrue
                                                                                       : v::kResultFalse;
}

v::tresult X11View::attached(void* parent, v::FIDString type) {
    if (parent == nullptr || isPlatformTypeSupported(type) != v::kResultTrue) return v::kInvalidArgument;
    if (surface_.is_open()) return v::kResultFalse;
    if (!surface_.open(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(parent)), width_, height_))
        return v::kResultFalse;

    // Without the host's run loop the view draws now and whenever it is resized.
    if (frame_) run_loop_ = v::query<v::Linux::IRunLoop>(frame_.get());
    if (run_loop_) {
        run_loop_->registerEventHandler(this, surface_.fd());
        run_loop_->registerTimer(this, kRepaintMs);
    }
    draw();
    on_attached();
    return v::kResultOk;
}

v::tresult X11View::removed() {
    if (!surface_.is_open()) return v::kResultFalse;
    detach();
    return v::kResultOk;
}

void X11View::detach() {
    if (run_loop_) {
        run_loop_->unregisterTimer(this);
        run_loop_->unregisterEventHandler(this);
        run_loop_.reset();
    }
    surface_.close();
}

v::tresult X11View::onWheel(float) { return v::kResultFalse; }
v::tresult X11View::onKeyDown(v::char16, v::int16, v::int16) { return v::kResultFalse; }
v::tresult X11View::onKeyUp(v::char16, v::int16, v::int16) { return v::kResultFalse; }
v::tresult X11View::onFocus(v::TBool) { return v::kResultOk; }

v::tresult X11View::getSize(v::ViewRect* size) {
    if (size == nullptr) return v::kInvalidArgument;
    *size = v::ViewRect{0, 0, width_, height_};
    return v::kResultOk;
}

v::tresult X11View::onSize(v::ViewRect* rect) {
    if (rect == nullptr) return v::kInvalidArgument;
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0) return v::kInvalidArgument;
    width_ = width;
    height_ = height;
    if (surface_.is_open()) {
        surface_.resize(width, height);
        draw();
    }
    return v::kResultOk;
}

v::tresult X11View::setFrame(v::IPlugFrame* frame) {
    frame_ = v::IPtr<v::IPlugFrame>::share(frame);
    return v::kResultOk;
}

v::tresult X11View::canResize() { return v::kResultTrue; }

v::tresult X11View::checkSizeConstraint(v::ViewRect* rect) {
    if (rect == nullptr) return v::kInvalidArgument;
    rect->right = rect->left + std::max(kMinWidth, rect->right - rect->left);
    rect->bottom = rect->top + std::max(kMinHeight, rect->bottom - rect->top);
    return v::kResultOk;
}

void X11View::onFDIsSet(v::Linux::FileDescriptor) { take_events(); }

void X11View::onTimer() {
    ++ticks_;
    take_events();
    draw();
}

void X11View::take_events() {
    if (surface_.take_events()) draw();
}

void X11View::draw() {
    surface_.draw([this](Painter& painter) { paint(painter, width_, height_, ticks_); });
}

}  // namespace korvel::plugins
