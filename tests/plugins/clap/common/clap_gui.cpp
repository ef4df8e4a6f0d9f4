/*
 * Drives the editor through its life: create() stores the host, set_parent() opens the surface and
 * registers the timer and descriptor, and destroy() undoes both. Size changes, timer runs and X11
 * events all end in draw(), which picks the flat fill or the plug-in's own painter by the tick
 * count.
 */
#include "common/clap_gui.h"

#include <algorithm>
#include <cstring>

namespace korvel::plugins {

namespace c = korvel::clap;

namespace {

constexpr std::uint32_t kMinWidth = 120;
constexpr std::uint32_t kMinHeight = 80;
constexpr std::uint32_t kLargest = 1u << 14;

}  // namespace

bool ClapGui::is_api_supported(const char* api, bool floating) const {
    return api != nullptr && std::strcmp(api, c::kWindowApiX11) == 0 && !floating;
}

bool ClapGui::create(const c::Host* host, const char* api, bool floating) {
    // A second create() without a destroy() between is refused, so the stored host is not replaced
    // while its registrations are live.
    if (host_ != nullptr || host == nullptr || !is_api_supported(api, floating)) return false;
    host_ = host;
    return true;
}

// Safe to repeat, as the destructor calls it again. The descriptor is unregistered before the
// surface that owns it closes, and host_ is cleared last because host_ext() needs it. The size and
// tick count are kept for a later create().
void ClapGui::destroy() {
    if (host_ == nullptr) return;
    if (const auto* timers = host_ext<c::HostTimerSupport>(c::kExtTimerSupport);
        timers != nullptr && timer_ != c::kInvalidId)
        timers->unregister_timer(host_, timer_);
    if (const auto* fds = host_ext<c::HostPosixFdSupport>(c::kExtPosixFdSupport); fds != nullptr && watching_)
        fds->unregister_fd(host_, surface_.fd());
    timer_ = c::kInvalidId;
    watching_ = false;
    surface_.close();
    host_ = nullptr;
}

bool ClapGui::get_size(std::uint32_t* width, std::uint32_t* height) const {
    if (host_ == nullptr || width == nullptr || height == nullptr) return false;
    *width = static_cast<std::uint32_t>(width_);
    *height = static_cast<std::uint32_t>(height_);
    return true;
}

bool ClapGui::adjust_size(std::uint32_t* width, std::uint32_t* height) const {
    if (width == nullptr || height == nullptr) return false;
    *width = std::clamp(*width, kMinWidth, kLargest);
    *height = std::clamp(*height, kMinHeight, kLargest);
    return true;
}

bool ClapGui::set_size(std::uint32_t width, std::uint32_t height) {
    if (host_ == nullptr || width < kMinWidth || height < kMinHeight || width > kLargest || height > kLargest)
        return false;
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    surface_.resize(width_, height_);
    draw();
    return true;
}

bool ClapGui::set_parent(const c::Window* window) {
    if (host_ == nullptr || window == nullptr || window->api == nullptr ||
        std::strcmp(window->api, c::kWindowApiX11) != 0)
        return false;
    if (refuse_parent || !surface_.open(window->x11, width_, height_)) return false;
    // Without the host's timers and descriptors the editor draws now and when it is resized.
    if (const auto* timers = host_ext<c::HostTimerSupport>(c::kExtTimerSupport); timers != nullptr) {
        // The id goes into a local first, so a failed registration leaves timer_ invalid and
        // destroy() has nothing to unregister.
        clap::Id id = c::kInvalidId;
        if (timers->register_timer(host_, kRepaintMs, &id)) timer_ = id;
    }
    if (const auto* fds = host_ext<c::HostPosixFdSupport>(c::kExtPosixFdSupport); fds != nullptr)
        watching_ = fds->register_fd(host_, surface_.fd(), c::kPosixFdRead);
    draw();
    if (on_parent) on_parent();
    if (resize_width > 0 && resize_height > 0) {
        const auto w = static_cast<std::uint32_t>(resize_width), h = static_cast<std::uint32_t>(resize_height);
        const auto* gui = host_ext<c::HostGui>(c::kExtGui);
        // The new size is applied only if the host agrees.
        if (gui != nullptr && gui->request_resize(host_, w, h)) set_size(w, h);
    }
    return true;
}

bool ClapGui::show() {
    draw();
    return surface_.is_open();
}

bool ClapGui::hide() { return surface_.is_open(); }

// The events are drained without looking at the result, since a redraw follows anyway.
void ClapGui::on_timer(c::Id timer) {
    if (timer != timer_) return;
    ++ticks_;
    (void)surface_.take_events();
    draw();
}

void ClapGui::on_fd(int, std::uint32_t) {
    if (surface_.take_events()) draw();
}

void ClapGui::draw() {
    surface_.draw([this](Painter& p) {
        // With flat_ticks at 3, ticks 0 to 2 are grey and the third timer run paints, because
        // on_timer() counts before it draws.
        if (ticks_ < flat_ticks) p.fill(0, 0, width_, height_, 0x808080);
        else paint_(p, width_, height_, ticks_);
    });
}

}  // namespace korvel::plugins
