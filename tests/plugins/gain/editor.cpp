#include "gain/editor.h"

#include <cstring>

#include "common/x11_view.h"
#include "gain/controller.h"
#include "gain/editor_paint.h"

namespace korvel::plugins::gain {

namespace {

class GainView final : public X11View {
public:
    GainView(Controller& controller, int width, int height)
        : X11View(width, height), controller_(v::IPtr<Controller>::share(&controller)) {}

protected:
    void paint(Painter& p, int width, int height, unsigned ticks) override {
        const EditorValues values{controller_->getParamNormalized(kGain), controller_->getParamNormalized(kMix),
                                  controller_->getParamNormalized(kTrim)};
        paint_editor(p, width, height, ticks, values);
    }

private:
    v::IPtr<Controller> controller_;
};

}  // namespace

v::IPlugView* make_editor(Controller& controller, v::FIDString name) {
    if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
    auto* view = new GainView(controller, static_cast<int>(controller.editor_width()),
                              static_cast<int>(controller.editor_height()));
    return view;
}

}  // namespace korvel::plugins::gain
