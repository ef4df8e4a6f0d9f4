#include "faulty/editor.h"

#include <cstring>

#include "common/x11_view.h"
#include "faulty/controller.h"
#include "faulty/editor_paint.h"

namespace korvel::plugins::faulty {

namespace {

class FaultyView final : public X11View {
public:
    FaultyView(Controller& controller, Kind kind)
        : X11View(kEditorWidth, kEditorHeight), controller_(v::IPtr<Controller>::share(&controller)), kind_(kind) {}

    v::tresult attached(void* parent, v::FIDString type) override {
        if (kind_ == Kind::refuse_parent) return v::kResultFalse;
        return X11View::attached(parent, type);
    }

protected:
    void paint(Painter& p, int width, int height, unsigned ticks) override {
        if (kind_ == Kind::blank_editor || (kind_ == Kind::late_editor && ticks < kLateTicks)) {
            paint_blank(p, width, height);
            return;
        }
        paint_editor(p, width, height, ticks, controller_->getParamNormalized(kTrim));
    }

    void on_attached() override {
        if (kind_ == Kind::leak_editor) keep_forever(kLeakPerEditor);
        if (kind_ == Kind::slow_editor) attach_slowly();
        if (kind_ == Kind::resize_editor && frame() != nullptr) {
            v::ViewRect asked{0, 0, kAskedWidth, kAskedHeight};
            frame()->resizeView(this, &asked);
        }
    }

private:
    v::IPtr<Controller> controller_;
    const Kind kind_;
};

}  // namespace

v::IPlugView* make_editor(Controller& controller, v::FIDString name) {
    if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
    if (controller.mode().kind == Kind::no_editor) return nullptr;
    return new FaultyView(controller, controller.mode().kind);
}

}  // namespace korvel::plugins::faulty
