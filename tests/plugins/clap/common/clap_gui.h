// The editor korvel's CLAP plug-ins share: clap.gui for the api "x11", embedded only, drawn on
// an X11 surface inside the host's window. Once parented it asks the host's timer-support for
// the repaint timer and posix-fd-support to watch its display connection; both end at destroy.
// `GuiExtensions<Self>` gives the extension tables for a plug-in whose data is a `Self` with a
// member `ClapGui gui`.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "common/x11_surface.h"
#include "host/clap/clap.h"

namespace korvel::plugins {

class ClapGui {
public:
    using Paint = std::function<void(Painter&, int width, int height, unsigned ticks)>;

    ClapGui(int width, int height, Paint paint) : width_(width), height_(height), paint_(std::move(paint)) {}
    ~ClapGui() { destroy(); }
    ClapGui(const ClapGui&) = delete;
    ClapGui& operator=(const ClapGui&) = delete;

    // How a fixture misbehaves on purpose.
    bool refuse_parent = false;  // set_parent answers false
    int resize_width = 0, resize_height = 0;  // asked of the host once parented
    unsigned flat_ticks = 0;     // one flat grey until the repaint timer has run this often
    std::function<void()> on_parent;  // runs once parented

    bool is_api_supported(const char* api, bool floating) const;
    bool create(const clap::Host* host, const char* api, bool floating);
    void destroy();
    bool get_size(std::uint32_t* width, std::uint32_t* height) const;
    bool adjust_size(std::uint32_t* width, std::uint32_t* height) const;
    bool set_size(std::uint32_t width, std::uint32_t height);
    bool set_parent(const clap::Window* window);
    bool show();
    bool hide();
    void on_timer(clap::Id timer);
    void on_fd(int fd, std::uint32_t flags);

    bool created() const { return host_ != nullptr; }
    unsigned ticks() const { return ticks_; }

private:
    void draw();
    template <class Ext>
    const Ext* host_ext(const char* id) const {
        return host_ != nullptr && host_->get_extension != nullptr
                   ? static_cast<const Ext*>(host_->get_extension(host_, id))
                   : nullptr;
    }

    const clap::Host* host_ = nullptr;  // from create to destroy
    int width_, height_;
    Paint paint_;
    X11Surface surface_;
    clap::Id timer_ = clap::kInvalidId;
    bool watching_ = false;
    unsigned ticks_ = 0;
};

template <class Self>
struct GuiExtensions {
    static ClapGui& of(const clap::Plugin* p) { return static_cast<Self*>(p->plugin_data)->gui; }

    static constexpr clap::PluginGui gui = {
        [](const clap::Plugin* p, const char* api, bool floating) { return of(p).is_api_supported(api, floating); },
        [](const clap::Plugin*, const char** api, bool* floating) {
            if (api == nullptr || floating == nullptr) return false;
            *api = clap::kWindowApiX11;
            *floating = false;
            return true;
        },
        [](const clap::Plugin* p, const char* api, bool floating) {
            return of(p).create(static_cast<Self*>(p->plugin_data)->host, api, floating);
        },
        [](const clap::Plugin* p) { of(p).destroy(); },
        [](const clap::Plugin*, double) { return false; },  // X11 works in the display's pixels
        [](const clap::Plugin* p, std::uint32_t* w, std::uint32_t* h) { return of(p).get_size(w, h); },
        [](const clap::Plugin*) { return true; },
        [](const clap::Plugin*, clap::GuiResizeHints* hints) {
            if (hints == nullptr) return false;
            *hints = {true, true, false, 0, 0};
            return true;
        },
        [](const clap::Plugin* p, std::uint32_t* w, std::uint32_t* h) { return of(p).adjust_size(w, h); },
        [](const clap::Plugin* p, std::uint32_t w, std::uint32_t h) { return of(p).set_size(w, h); },
        [](const clap::Plugin* p, const clap::Window* window) { return of(p).set_parent(window); },
        [](const clap::Plugin*, const clap::Window*) { return false; },  // embedded only
        [](const clap::Plugin*, const char*) {},
        [](const clap::Plugin* p) { return of(p).show(); },
        [](const clap::Plugin* p) { return of(p).hide(); },
    };
    static constexpr clap::PluginTimerSupport timers = {
        [](const clap::Plugin* p, clap::Id timer) { of(p).on_timer(timer); }};
    static constexpr clap::PluginPosixFdSupport fds = {
        [](const clap::Plugin* p, int fd, std::uint32_t flags) { of(p).on_fd(fd, flags); }};

    // The table for `id` among clap.gui, clap.timer-support and clap.posix-fd-support, or null.
    static const void* find(const char* id);
};

template <class Self>
const void* GuiExtensions<Self>::find(const char* id) {
    if (id == nullptr) return nullptr;
    const std::string_view want(id);
    if (want == clap::kExtGui) return &gui;
    if (want == clap::kExtTimerSupport) return &timers;
    if (want == clap::kExtPosixFdSupport) return &fds;
    return nullptr;
}

}  // namespace korvel::plugins
