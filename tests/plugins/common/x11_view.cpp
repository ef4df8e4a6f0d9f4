#include "common/x11_view.h"

#include <algorithm>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace korvel::plugins {

namespace v = korvel::vst3;

namespace {

constexpr int kMinWidth = 120;
constexpr int kMinHeight = 80;

int shift_of(unsigned long mask) {
    int shift = 0;
    if (mask == 0) return 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    return shift;
}

}  // namespace

struct X11View::Native final : Painter {
    Display* display = nullptr;
    ::Window window = 0;
    GC gc = nullptr;
    unsigned long red_mask = 0, green_mask = 0, blue_mask = 0;

    unsigned long pixel(std::uint32_t rgb) const {
        auto part = [](std::uint32_t value, unsigned long mask) {
            if (mask == 0) return 0UL;
            const int shift = shift_of(mask);
            const unsigned long max = mask >> shift;
            return ((static_cast<unsigned long>(value) * max + 127) / 255) << shift;
        };
        return part((rgb >> 16) & 0xff, red_mask) | part((rgb >> 8) & 0xff, green_mask) | part(rgb & 0xff, blue_mask);
    }

    void fill(int x, int y, int width, int height, std::uint32_t rgb) override {
        if (width <= 0 || height <= 0) return;
        XSetForeground(display, gc, pixel(rgb));
        XFillRectangle(display, window, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
};

X11View::X11View(int width, int height) : width_(width), height_(height) {}

X11View::~X11View() { detach(); }

v::tresult X11View::isPlatformTypeSupported(v::FIDString type) {
    return type != nullptr && std::strcmp(type, v::kPlatformTypeX11EmbedWindowID) == 0 ? v::kResultTrue
                                                                                       : v::kResultFalse;
}

v::tresult X11View::attached(void* parent, v::FIDString type) {
    if (parent == nullptr || isPlatformTypeSupported(type) != v::kResultTrue) return v::kInvalidArgument;
    if (native_ != nullptr) return v::kResultFalse;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return v::kResultFalse;

    auto* native = new Native();
    native->display = display;
    const int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    native->red_mask = visual->red_mask;
    native->green_mask = visual->green_mask;
    native->blue_mask = visual->blue_mask;
    const auto parent_window = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(parent));
    native->window = XCreateSimpleWindow(display, parent_window, 0, 0, static_cast<unsigned>(width_),
                                         static_cast<unsigned>(height_), 0, 0, BlackPixel(display, screen));
    XSelectInput(display, native->window, ExposureMask | StructureNotifyMask);
    native->gc = XCreateGC(display, native->window, 0, nullptr);
    XMapWindow(display, native->window);
    XFlush(display);
    native_ = native;

    // Without the host's run loop the view draws now and whenever it is resized.
    if (frame_) run_loop_ = v::query<v::Linux::IRunLoop>(frame_.get());
    if (run_loop_) {
        run_loop_->registerEventHandler(this, ConnectionNumber(display));
        run_loop_->registerTimer(this, kRepaintMs);
    }
    draw();
    on_attached();
    return v::kResultOk;
}

v::tresult X11View::removed() {
    if (native_ == nullptr) return v::kResultFalse;
    detach();
    return v::kResultOk;
}

void X11View::detach() {
    if (run_loop_) {
        run_loop_->unregisterTimer(this);
        run_loop_->unregisterEventHandler(this);
        run_loop_.reset();
    }
    if (native_ == nullptr) return;
    XFreeGC(native_->display, native_->gc);
    XDestroyWindow(native_->display, native_->window);
    XCloseDisplay(native_->display);
    delete native_;
    native_ = nullptr;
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
    if (native_ != nullptr) {
        XResizeWindow(native_->display, native_->window, static_cast<unsigned>(width), static_cast<unsigned>(height));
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
    if (native_ == nullptr) return;
    bool exposed = false;
    while (XPending(native_->display) > 0) {
        XEvent event;
        XNextEvent(native_->display, &event);
        if (event.type == Expose && event.xexpose.count == 0) exposed = true;
    }
    if (exposed) draw();
}

void X11View::draw() {
    if (native_ == nullptr) return;
    paint(*native_, width_, height_, ticks_);
    XFlush(native_->display);
}

}  // namespace korvel::plugins
