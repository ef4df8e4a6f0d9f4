#include "gain/editor.h"

#include <cstring>

#include "common/x11_view.h"
#include "gain/controller.h"

namespace korvel::plugins::gain {

namespace {

class GainView final : public X11View {
public:
    GainView(Controller& controller, int width, int height)
        : X11View(width, height), controller_(v::IPtr<Controller>::share(&controller)) {}

protected:
    void paint(Painter& p, int width, int height, unsigned ticks) override {
        p.fill(0, 0, width, height, 0x1b1f27);
        p.fill(0, 0, width, height / 6, 0x2f6fd6);  // title band
        const v::ParamID shown[] = {kGain, kMix, kTrim};
        const std::uint32_t colours[] = {0xf2b233, 0x3cc489, 0xd8584e};
        const int lane = width / 4;
        const int top = height / 6 + 12;
        const int tall = height - top - 24;
        for (int i = 0; i < 3; ++i) {
            const double value = controller_->getParamNormalized(shown[i]);
            const int x = lane / 2 + i * lane;
            p.fill(x, top, lane / 2, tall, 0x343a46);
            const int filled = static_cast<int>(value * tall);
            p.fill(x, top + tall - filled, lane / 2, filled, colours[i]);
        }
        const int sweep = static_cast<int>(ticks * 7 % static_cast<unsigned>(width > 8 ? width - 8 : 1));
        p.fill(sweep, height - 16, 8, 8, 0xffffff);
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
