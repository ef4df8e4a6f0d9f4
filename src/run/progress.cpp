#include "run/progress.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/terminal.h"

namespace korvel::progress {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kCiEvery = std::chrono::seconds(30);
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

struct State {
  std::mutex mutex;
  std::size_t total = 0, done = 0, failed = 0, next_ticket = 0;
  std::map<std::size_t, std::string> running;  // by ticket, so the first is the oldest
  // The display
  std::condition_variable wake;
  bool display_on = false;
  bool stopping = false;
  int paused = 0;
  std::size_t shown = 0;  // the length of the line on the terminal; 0 when none is shown
  bool plain = false;     // TERM=dumb: no escape sequences
};

State& state() {
  static State* s = new State;  // never destroyed: a child may end while the program exits
  return *s;
}

// Takes the line off the terminal; the state's mutex is held.
void clear_locked(State& s) {
  if (s.shown == 0) return;
  platform::write_error(s.plain ? "\r" + std::string(s.shown, ' ') + "\r" : std::string("\r\033[K"));
  s.shown = 0;
}

Counts counts_locked(const State& s) {
  Counts c;
  c.total = s.total;
  c.done = s.done;
  c.failed = s.failed;
  c.running = s.running.size();
  if (!s.running.empty()) c.oldest = s.running.begin()->second;
  return c;
}

// Cuts the text to `columns` characters (code points, which is close enough for a status line).
std::string cut(const std::string& text, unsigned columns) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == columns) return text.substr(0, i);
  }
  return text;
}

std::size_t char_count(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

void run_display(Clock::time_point start, std::optional<unsigned> columns) {
  State& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  auto next_ci = start + kCiEvery;
  while (!s.stopping) {
    s.wake.wait_for(lock, columns ? kRedrawEvery : std::chrono::milliseconds(1000));
    if (s.stopping) break;
    if (s.paused > 0) continue;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const Counts c = counts_locked(s);
    if (columns) {
      // One column is left free, so that no terminal wraps the line.
      const std::string line = status_line(c, elapsed, *columns > 1 ? *columns - 1 : 1);
      const std::size_t length = char_count(line);
      std::string out = "\r" + line;
      if (s.plain) {
        if (length < s.shown) out += std::string(s.shown - length, ' ');
      } else {
        out += "\033[K";
      }
      platform::write_error(out);
      // What a later clear must cover: in plain mode the padding too.
      s.shown = s.plain ? std::max(length, s.shown) : std::max<std::size_t>(length, 1);
    } else if (Clock::now() >= next_ci) {
      platform::write_error(ci_line(c, elapsed) + "\n");
      while (next_ci <= Clock::now()) next_ci += kCiEvery;
    }
  }
  clear_locked(s);
}

std::thread& display_thread() {
  static std::thread* t = new std::thread;
  return *t;
}

}  // namespace

void planned(std::size_t scenarios) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.total += scenarios;
}

std::size_t started(std::string bundle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::size_t ticket = s.next_ticket++;
  s.running.emplace(ticket, std::move(bundle));
  return ticket;
}

void ended(std::size_t ticket, bool failed) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.running.erase(ticket);
  ++s.done;
  if (failed) ++s.failed;
}

Counts counts() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return counts_locked(s);
}

std::string status_line(const Counts& c, double elapsed_seconds, unsigned columns) {
  std::string line = fmt::format("korvel: {} of {} scenarios", c.done, c.total);
  if (c.running > 0) line += fmt::format(", {} running", c.running);
  line += fmt::format(", {} failed, {} s", c.failed, static_cast<long long>(elapsed_seconds));
  if (!c.oldest.empty()) line += ", " + c.oldest;
  return cut(line, columns);
}

std::string ci_line(const Counts& c, double elapsed_seconds) {
  return fmt::format("korvel: {} of {} scenarios, {} failed, {} s", c.done, c.total, c.failed,
                     static_cast<long long>(elapsed_seconds));
}

Display::Display() {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.display_on) return;  // one is drawing already: this one leaves it to that one
    owner_ = true;
    s.display_on = true;
    s.stopping = false;
    const char* term = std::getenv("TERM");
    s.plain = term != nullptr && std::strcmp(term, "dumb") == 0;
  }
  display_thread() = std::thread(run_display, Clock::now(), platform::error_terminal_columns());
}

Display::~Display() {
  if (!owner_) return;
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
  }
  s.wake.notify_all();
  display_thread().join();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.display_on = false;
}

Pause::Pause() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.paused;
  clear_locked(s);
}

Pause::~Pause() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  --s.paused;
}

}  // namespace korvel::progress
