#include "faulty/editor_paint.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel::plugins::faulty {

void paint_editor(Painter& p, int width, int height, unsigned ticks, double trim) {
    p.fill(0, 0, width, height, 0x262626);
    p.fill(0, 0, width, height / 5, 0xc0392b);
    p.fill(16, height / 2, static_cast<int>(trim * (width - 32)), height / 6, 0xecf0f1);
    p.fill(static_cast<int>(ticks * 5 % static_cast<unsigned>(width > 10 ? width - 10 : 1)), height - 14, 10, 10,
           0xf1c40f);
}

void paint_blank(Painter& p, int width, int height) { p.fill(0, 0, width, height, 0x808080); }

void keep_forever(std::size_t bytes) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<unsigned char[]>> kept;
    auto block = std::make_unique<unsigned char[]>(bytes);
    std::memset(block.get(), 1, bytes);
    std::lock_guard guard(lock);
    kept.push_back(std::move(block));
}

void attach_slowly() { std::this_thread::sleep_for(std::chrono::milliseconds(kSlowAttachMs)); }

}  // namespace korvel::plugins::faulty
