#include "faulty/editor.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/x11_view.h"
#include "faulty/controller.h"

namespace korvel::plugins::faulty {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// "late-editor" is flat until its repaint timer has run this often: about a second of a host's
// run loop, more than the host's turn after opening.
constexpr unsigned kLateTicks = 20;

// What "leak-editor" never gives back; reachable, so a leak checker at exit stays quiet.
void keep_forever(std::size_t bytes) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<unsigned char[]>> kept;
    auto block = std::make_unique<unsigned char[]>(bytes);
    std::memset(block.get(), 1, bytes);
    std::lock_guard guard(lock);
    kept.push_back(std::move(block));
}

class FaultyView final : public X11View {
public:
    FaultyView(Controller& controller, Kind kind)
        : X11View(kWidth, kHeight), controller_(v::IPtr<Controller>::share(&controller)), kind_(kind) {}

protected:
    void paint(Painter& p, int width, int height, unsigned ticks) override {
        if (kind_ == Kind::blank_editor || (kind_ == Kind::late_editor && ticks < kLateTicks)) {
            p.fill(0, 0, width, height, 0x808080);
            return;
        }
        p.fill(0, 0, width, height, 0x262626);
        p.fill(0, 0, width, height / 5, 0xc0392b);
        const double trim = controller_->getParamNormalized(kTrim);
        p.fill(16, height / 2, static_cast<int>(trim * (width - 32)), height / 6, 0xecf0f1);
        p.fill(static_cast<int>(ticks * 5 % static_cast<unsigned>(width > 10 ? width - 10 : 1)), height - 14, 10, 10,
               0xf1c40f);
    }

    void on_attached() override {
        if (kind_ == Kind::leak_editor) keep_forever(kLeakPerEditor);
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
