#include "run/filming.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <fmt/format.h>

#include "common/files.h"
#include "common/json.h"
#include "film/film.h"
#include "platform/private_file.h"
#include "platform/process_id.h"
#include "platform/window.h"
#include "run/check.h"
#include "run/interrupt.h"
#include "run/progress.h"

namespace korvel {

namespace filming_detail {

std::filesystem::path make_picture_folder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  const std::string name = fmt::format("korvel-verify-shots-{}", platform::process_id());
  fs::path folder = temp / name;
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (fs::create_directories(folder, ec) && !ec) break;
    folder = temp / fmt::format("{}-{:08x}", name, random());
  }
  (void)platform::make_folder_private(folder);
  return folder;
}

}  // namespace filming_detail

void film_pass(const Opts& opts, Json& journal) {
  Opts second = opts;
  const std::filesystem::path folder = filming_detail::make_picture_folder();
  const bool keep = std::getenv("KORVEL_VERIFY_KEEP") != nullptr;
  second.shots = folder.string();
  second.film = true;
  // The children are given this process's display: where it keeps each window's own pixels,
  // they picture their editors apart and run side by side.
  second.own_pixels = platform::display_keeps_window_pixels();
  second.json.reset();
  interrupt::note_picture_folder(folder);
  {
    const progress::Pause quiet;
    fmt::print("\nfilming a second pass, with the editor open\u2026\n");
    std::fflush(stdout);
  }

  // The film is made while its pass runs: each feature's scenes are drawn and encoded as soon as
  // the feature and all before it are filmed.
  Result<std::string> made = error("");
  {
    Result<film::Recorder> recorder = film::Recorder::start(journal, film::scenario_count(journal), *opts.video);
    if (recorder) {
      Status streamed;
      // A child that runs alone has a core the encoder keeps off, as it would on an idle machine.
      const CheckOutcome filmed = check(
          second, [&](const Json& feature) { if (streamed) streamed = recorder->add(feature); },
          [&](bool alone) { recorder->spare_a_core(alone); });
      made = streamed ? recorder->finish() : error(streamed.message());
      // A kept folder holds the filming pass's journal beside its pictures: its cues list each
      // step's frames and the pictures missed, with why. A write error is ignored.
      if (keep) (void)write_file_atomic(folder / "journal.json", json_indented(filmed.journal, false));
    } else {
      made = error(recorder.message());
    }
  }
  const progress::Pause quiet;
  if (made) {
    fmt::print("evidence video: {}\n", *made);
    journal["film"] = *opts.video;
  } else {
    std::fflush(stdout);
    fmt::print(stderr, "korvel: no video: {}\n", made.message());
  }
  std::fflush(stdout);
  if (!keep) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  interrupt::forget_picture_folder();
}

}  // namespace korvel
