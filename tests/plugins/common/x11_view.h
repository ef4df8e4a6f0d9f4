// The VST3 editor view the test plug-ins share: an X11 surface inside the host's window
// ("X11EmbedWindowID"), drawn with plain rectangles through its own display connection. The view watches that connection and runs a repaint timer through the
// host's run loop (Linux IRunLoop, asked of the frame), and takes any size it is given.
#pragma once

#include <cstdint>

#include "common/x11_surface.h"
#include "host/vst3/vst3.h"

namespace korvel::plugins {

class X11View : public vst3::Object<vst3::IPlugView, vst3::Linux::IEventHandler, vst3::Linux::ITimerHandler> {
public:
    // IPlugView
    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
    vst3::tresult attached(void* parent, vst3::FIDString type) override;
    vst3::tresult removed() override;
    vst3::tresult onWheel(float distance) override;
    vst3::tresult onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult getSize(vst3::ViewRect* size) override;
    vst3::tresult onSize(vst3::ViewRect* newSize) override;
    vst3::tresult onFocus(vst3::TBool state) override;
    vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult canResize() override;
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

    // Linux::IEventHandler: the display connection has something to read.
    void onFDIsSet(vst3::Linux::FileDescriptor fd) override;
    // Linux::ITimerHandler: the repaint timer.
    void onTimer() override;

    int width() const { return width_; }
    int height() const { return height_; }
    // Timer ticks since the view was attached.
    unsigned ticks() const { return ticks_; }

protected:
    X11View(int width, int height);
    ~X11View() override;

    // Draws the whole view; `ticks` moves animations along.
    virtual void paint(Painter& painter, int width, int height, unsigned ticks) = 0;
    // Runs at the end of a successful `attached`.
    virtual void on_attached() {}

    vst3::IPlugFrame* frame() const { return frame_.get(); }

private:
    void take_events();
    void draw();
    void detach();

    X11Surface surface_;  // while attached
    vst3::IPtr<vst3::IPlugFrame> frame_;
    vst3::IPtr<vst3::Linux::IRunLoop> run_loop_;
    int width_;
    int height_;
    unsigned ticks_ = 0;
};

}  // namespace korvel::plugins
