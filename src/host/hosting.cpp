#include "host/hosting.h"

#include <array>
#include <cstdlib>

#include <fmt/format.h>

namespace korvel::host {

// Each format's hosting, in its own folder (host/<format>/hosting.cpp).
namespace vst3 {
extern const Hosting kHosting;
}
namespace clap {
extern const Hosting kHosting;
}
namespace lv2 {
extern const Hosting kHosting;
}

namespace {

// One line a format, as in the table of formats.
constexpr std::array<const Hosting*, 3> kHostings = {
    &vst3::kHosting,
    &clap::kHosting,
    &lv2::kHosting,
};

}  // namespace

const Hosting& hosting(const Format& format) {
  for (const Hosting* h : kHostings)
    if (h->format == &format) return *h;
  std::abort();  // every format of the table has its hosting
}

Result<std::shared_ptr<const Module>> load_module(const std::filesystem::path& path) {
  const Format* format = format_of(path);
  if (format == nullptr) return error(fmt::format("{} is not {}", path.string(), nouns_text()));
  return hosting(*format).load(path);
}

void end_modules() {
  for (const Format* format : formats())
    if (const auto end = hosting(*format).end_modules) end();
}

}  // namespace korvel::host
