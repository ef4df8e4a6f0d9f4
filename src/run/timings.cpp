#include "run/timings.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/json.h"

namespace korvel {

void note_scenario_time(const Opts& opts, const ScenarioTime& time) {
  const char* file = std::getenv("KORVEL_VERIFY_TIMES");
  if (!file || !*file) return;
  const Json line{{"alone", time.alone},
                  {"bundle", opts.bundle},
                  {"class", opts.class_id ? Json(*opts.class_id) : Json(nullptr)},
                  {"cpu", time.cpu},
                  {"feature", time.feature},
                  {"scenario", time.scenario},
                  {"seconds", time.seconds},
                  {"share", time.share}};
  const std::string text = json_compact(line) + "\n";
  // Children end on threads of their own; one line is written whole before the next.
  static std::mutex writing;
  const std::lock_guard<std::mutex> lock(writing);
  if (std::FILE* out = std::fopen(file, "a")) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
}

}  // namespace korvel
