#include "synth/editor.h"

#include <cstring>

#include "common/x11_view.h"
#include "synth/editor_paint.h"
#include "synth/synth.h"

namespace korvel::plugins::synth {

namespace {

class SynthView final : public X11View {
public:
    explicit SynthView(Synth& synth) : X11View(kEditorWidth, kEditorHeight), synth_(v::IPtr<Synth>::share(&synth)) {}

protected:
    void paint(Painter& p, int width, int height, unsigned ticks) override {
        double values[kParamCount];
        for (int i = 0; i < kParamCount; ++i) values[i] = synth_->getParamNormalized(kParams[i].id);
        paint_editor(p, width, height, ticks, values);
    }

private:
    v::IPtr<Synth> synth_;
};

}  // namespace

v::IPlugView* make_editor(Synth& synth, v::FIDString name) {
    if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
    return new SynthView(synth);
}

}  // namespace korvel::plugins::synth
