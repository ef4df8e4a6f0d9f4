#include "rig/editor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "host/run_loop.h"
#include "platform/window.h"
#include "rig/jpeg.h"

namespace korvel::rig {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSlice = 0.02;
constexpr int kJpegQuality = 75;
constexpr const char* kNotMainThread = "the editor opens on the main thread";

Result<std::unique_ptr<host::Editor>> open_window(const std::string& title, host::Plugin& instance) {
  if (!platform::on_main_thread()) return error(kNotMainThread);
  auto window = instance.open_editor(title, [] {});
  if (!window) return error(fmt::format("the editor would not open: {}", window.message()));
  return std::move(*window);
}

Clock::time_point after(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

}  // namespace

void turn(double seconds) {
  // A process that was kept off the processor past the end still gives the run loop its pass:
  // timers that fell due meanwhile run, and what the editor sent is read.
  const Clock::time_point end = after(seconds);
  do {
    const double left = std::chrono::duration<double>(end - Clock::now()).count();
    host::pump(std::clamp(left, 0.0, kSlice));
  } while (Clock::now() < end);
}

Result<std::unique_ptr<Open>> open(const std::string& title, host::Plugin& instance) {
  auto window = open_window(title, instance);
  if (!window) return error(window.message());
  auto out = std::make_unique<Open>();
  out->window = std::move(*window);
  out->title = title;
  out->window->set_title(title);
  turn(0.4);
  out->size = out->window->size();
  raise(title, true);
  turn(0.3);
  return out;
}

Result<std::pair<int, int>> cycle(const std::string& title, host::Plugin& instance) {
  auto window = open_window(title, instance);
  if (!window) return error(window.message());
  turn(0.15);
  const std::pair<int, int> size = (*window)->size();
  (*window)->close();
  turn(0.05);
  return size;
}

void raise(const std::string& title, bool elevate) {
  if (!platform::on_main_thread()) return;
  const auto window = platform::window_titled(title);
  if (!window) return;
  if (elevate) platform::set_window_floating(*window, true);
  platform::raise_window(*window);
}

Result<std::string> view_jpeg(const std::string& title) {
  if (!platform::on_main_thread()) return error("not the main thread");
  raise(title, false);
  const auto window = platform::window_titled(title);
  if (!window) return error("the editor's window was not found");
  auto captured = platform::capture_window(*window);
  if (!captured) return error("no bitmap for the view");
  const platform::Capture& rep = *captured;
  if (rep.pixels.empty() || rep.width <= 7 || rep.height <= 7 || rep.samples_per_pixel < 3) {
    return error("the view drew nothing");
  }

  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(rep.width) * static_cast<std::size_t>(rep.height) * 3);
  for (int y = 0; y < rep.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * rep.bytes_per_row;
    for (int x = 0; x < rep.width; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(rep.samples_per_pixel);
      if (at + 2 >= rep.pixels.size()) break;
      rgb.insert(rgb.end(), rep.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                 rep.pixels.begin() + static_cast<std::ptrdiff_t>(at + 3));
    }
  }

  // Every 60th byte: a picture whose samples all lie within 8 of each other is blank.
  std::uint8_t lowest = 255;
  std::uint8_t highest = 0;
  for (std::size_t i = 0; i < rgb.size(); i += 60) {
    lowest = std::min(lowest, rgb[i]);
    highest = std::max(highest, rgb[i]);
  }
  if (rgb.empty() || highest - lowest < 8) {
    return error("the view is blank (it is hidden, or it draws with the GPU in a way this cannot picture)");
  }

  if (rgb.size() < static_cast<std::size_t>(rep.width) * static_cast<std::size_t>(rep.height) * 3) {
    return error("bad pixel buffer");
  }
  auto jpeg = encode_jpeg(rgb, rep.width, rep.height, kJpegQuality);
  if (!jpeg) return error("jpeg encode failed");
  return std::move(*jpeg);
}

Result<std::string> drawn_jpeg(Open& open, double settle) {
  const Clock::time_point limit = after(kDrawLimit);
  turn(settle);
  // Off the main thread or without its window no wait helps.
  const bool can_wait = open.waits_to_draw && platform::on_main_thread() && platform::window_titled(open.title);
  for (;;) {
    auto picture = view_jpeg(open.title);
    if (picture) {
      open.waits_to_draw = true;
      return picture;
    }
    if (!can_wait) return picture;
    if (Clock::now() >= limit) {
      open.waits_to_draw = false;
      return picture;
    }
    turn(kSlice);
  }
}

std::string why(Open& open) {
  auto picture = drawn_jpeg(open, 0);
  return picture ? std::string("ok") : picture.message();
}

void close(Open& open) {
  if (open.closed) return;
  open.closed = true;
  if (open.window) open.window->close();
  turn(0.05);
}

}  // namespace korvel::rig
