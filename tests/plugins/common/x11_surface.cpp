#include "common/x11_surface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace korvel::plugins {

namespace {

int shift_of(unsigned long mask) {
    int shift = 0;
    if (mask == 0) return 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    return shift;
}

}  // namespace

struct X11Surface::Native final : Painter {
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

bool X11Surface::open(unsigned long parent, int width, int height) {
    if (parent == 0 || native_ != nullptr) return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;

    auto* native = new Native();
    native->display = display;
    const int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    native->red_mask = visual->red_mask;
    native->green_mask = visual->green_mask;
    native->blue_mask = visual->blue_mask;
    native->window = XCreateSimpleWindow(display, static_cast<::Window>(parent), 0, 0, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, 0, BlackPixel(display, screen));
    XSelectInput(display, native->window, ExposureMask | StructureNotifyMask);
    native->gc = XCreateGC(display, native->window, 0, nullptr);
    XMapWindow(display, native->window);
    XFlush(display);
    native_ = native;
    return true;
}

void X11Surface::close() {
    if (native_ == nullptr) return;
    XFreeGC(native_->display, native_->gc);
    XDestroyWindow(native_->display, native_->window);
    XCloseDisplay(native_->display);
    delete native_;
    native_ = nullptr;
}

int X11Surface::fd() const { return native_ != nullptr ? ConnectionNumber(native_->display) : -1; }

void X11Surface::resize(int width, int height) {
    if (native_ == nullptr) return;
    XResizeWindow(native_->display, native_->window, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

bool X11Surface::take_events() {
    if (native_ == nullptr) return false;
    bool exposed = false;
    while (XPending(native_->display) > 0) {
        XEvent event;
        XNextEvent(native_->display, &event);
        if (event.type == Expose && event.xexpose.count == 0) exposed = true;
    }
    return exposed;
}

void X11Surface::draw(const std::function<void(Painter&)>& paint) {
    if (native_ == nullptr) return;
    paint(*native_);
    XFlush(native_->display);
}

}  // namespace korvel::plugins
