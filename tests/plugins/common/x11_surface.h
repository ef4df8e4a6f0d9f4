// The X11 side the test plug-ins' editors share, whatever their format: a child window of the
// host's window, drawn with plain rectangles through a display connection of its own. The
// format's side (a VST3 view, a CLAP gui) watches `fd` and runs the repaint timer through the
// host's run loop, and calls `take_events` and `draw`.
#pragma once

#include <cstdint>
#include <functional>

namespace korvel::plugins {

// Fills rectangles in the view's window.
class Painter {
public:
    virtual void fill(int x, int y, int width, int height, std::uint32_t rgb) = 0;

protected:
    ~Painter() = default;
};

class X11Surface {
public:
    X11Surface() = default;
    ~X11Surface() { close(); }
    X11Surface(const X11Surface&) = delete;
    X11Surface& operator=(const X11Surface&) = delete;

    // A mapped child window of `parent` of that size; false without a display or when open.
    bool open(unsigned long parent, int width, int height);
    void close();
    bool is_open() const { return native_ != nullptr; }
    // The display connection's descriptor; -1 when closed.
    int fd() const;
    void resize(int width, int height);
    // Reads every pending event; true when the window was exposed.
    bool take_events();
    // Paints the whole window and flushes.
    void draw(const std::function<void(Painter&)>& paint);

private:
    struct Native;
    Native* native_ = nullptr;
};

// The repaint interval the views ask the host's run loop for.
inline constexpr unsigned kRepaintMs = 50;

}  // namespace korvel::plugins
