#include "run/interrupt.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "common/files.h"
#include "platform/process.h"
#include "run/check.h"
#include "run/progress.h"
#include "run/scheduler.h"

namespace korvel::interrupt {

namespace {

struct Noted {
  std::mutex mutex;
  std::set<std::filesystem::path> pid_files;
  std::optional<std::filesystem::path> pictures;
};

Noted& noted() {
  static Noted* n = new Noted;  // never destroyed: a stop may come while the program exits
  return *n;
}

// The test copies named in the pid files of the running scenarios.
std::set<std::uint32_t> noted_copies() {
  std::set<std::uint32_t> pids;
  Noted& n = noted();
  std::lock_guard<std::mutex> lock(n.mutex);
  for (const auto& file : n.pid_files) {
    if (auto text = read_file(file))
      if (auto pid = check_detail::parse_pid(*text)) pids.insert(*pid);
  }
  return pids;
}

// How far the run had come when it was stopped: taken once, before the children are ended (which
// counts them done).
const progress::Counts& counts_at_stop() {
  static const progress::Counts counts = progress::counts();
  return counts;
}

// Says how far the run came, once, whichever way the stop ends.
void say_how_far(bool scenarios) {
  static std::once_flag said;
  if (!scenarios) return;
  std::call_once(said, [] {
    const progress::Pause quiet;
    const progress::Counts& c = counts_at_stop();
    std::fflush(stdout);
    fmt::print(stderr, "{}\n", interrupted_line(c.done, c.total));
  });
}

// The picture folder and the temporary files of writes under way.
void remove_leftovers() {
  {
    Noted& n = noted();
    std::lock_guard<std::mutex> lock(n.mutex);
    if (n.pictures && !std::getenv("KORVEL_VERIFY_KEEP")) {
      std::error_code ignored;
      std::filesystem::remove_all(*n.pictures, ignored);
    }
  }
  remove_pending_temporaries();
}

void stop(bool scenarios, int status) {
  (void)counts_at_stop();
  // Nothing more starts, and no result of a child ended by the stop reaches the report.
  halt_schedulers();
  std::set<std::uint32_t> copies = noted_copies();
  platform::end_children();
  for (std::uint32_t pid : noted_copies()) copies.insert(pid);  // noted while the children were ended
  for (std::uint32_t pid : copies) app::quit_pid(pid);
  remove_leftovers();
  say_how_far(scenarios);
  platform::exit_now(status);
}

}  // namespace

void arm(bool scenarios) {
  platform::watch_interrupts([scenarios](int status) { stop(scenarios, status); },
                             [scenarios] {
                               (void)counts_at_stop();
                               halt_schedulers();
                               remove_leftovers();
                               say_how_far(scenarios);
                             });
}

std::string interrupted_line(std::size_t finished, std::size_t total) {
  return fmt::format("korvel: interrupted; {} of {} scenarios had finished", finished, total);
}

void note_pid_file(const std::filesystem::path& file) {
  Noted& n = noted();
  std::lock_guard<std::mutex> lock(n.mutex);
  n.pid_files.insert(file);
}

void forget_pid_file(const std::filesystem::path& file) {
  Noted& n = noted();
  std::lock_guard<std::mutex> lock(n.mutex);
  n.pid_files.erase(file);
}

void note_picture_folder(const std::filesystem::path& folder) {
  Noted& n = noted();
  std::lock_guard<std::mutex> lock(n.mutex);
  n.pictures = folder;
}

void forget_picture_folder() {
  Noted& n = noted();
  std::lock_guard<std::mutex> lock(n.mutex);
  n.pictures.reset();
}

}  // namespace korvel::interrupt
