#include "run/profiles.h"

#include <fmt/format.h>

#include "common/files.h"
#include "common/json.h"
#include "common/json_read.h"
#include "common/text.h"
#include "common/utf8.h"
#include "run/opts.h"

namespace korvel {

namespace {

constexpr std::string_view kBuiltinProfiles = R"({
  "GruvelTouch": {
    "chord": "36,45,51",
    "why": "A drum/pad controller: it answers to its own note map (36, 45, 51), not to a pitched chord."
  },
  "Gruvel": {
    "cpu_budget": 35,
    "why": "Temporary waiver (raised from 10 %). Profiled on 2026-10-14 at 64-sample blocks, Gruvel costs 28 to 31 % of real time; most of it goes to the oversampled saturation stage, which runs at 4x for every voice. The planned engine work moves oversampling to the summed bus and is expected to bring the cost under 10 %. 35 % is a regression guard until then."
  },
  "GruvelPlate": {
    "cpu_budget": 40,
    "why": "Temporary waiver (raised from 10 %). Profiled on 2026-10-14 at 64-sample blocks, GruvelPlate costs 33 to 36 % of real time; the plate reverb's modulated delay network is evaluated per sample with cubic interpolation. The planned engine work runs the network on blocks with linear interpolation and is expected to bring the cost under 10 %. 40 % is a regression guard until then."
  }
})";

}  // namespace

std::string_view builtin_profiles_text() { return kBuiltinProfiles; }

std::optional<Profile> profile_for(const std::filesystem::path& bundle) {
  std::filesystem::path p = bundle;
  if (!p.has_filename()) p = p.parent_path();  // "Gruvel.vst3/" names the same bundle
  if (!p.has_filename()) return std::nullopt;
  const std::string key = p.stem().string();
  Json all = Json::parse(kBuiltinProfiles, nullptr, false);
  if (!all.is_object() || !all.contains(key) || !all[key].is_object()) return std::nullopt;
  const Json& entry = all[key];
  Profile profile;
  if (entry.contains("chord") && entry["chord"].is_string()) profile.chord = entry["chord"].get<std::string>();
  if (entry.contains("cpu_budget") && entry["cpu_budget"].is_number())
    profile.cpu_budget = entry["cpu_budget"].get<double>();
  if (entry.contains("why") && entry["why"].is_string()) profile.why = entry["why"].get<std::string>();
  return profile;
}

std::optional<Profile> effective_profile(const Opts& opts) {
  if (opts.profile) {
    return Profile{opts.profile->cpu_budget, opts.profile->chord, opts.profile->why};
  }
  return profile_for(opts.bundle);
}

Result<Declared> read_declared(const std::string& path) {
  auto text = read_file(path);
  if (!text) {
    // read_file reports "{path}: {reason}" already.
    return error(text.message());
  }
  auto parsed = parse_json(*text);
  if (!parsed) return error(fmt::format("{}: not JSON: {}", path, parsed.message()));
  const Json& j = *parsed;
  if (j.is_object()) {
    for (const auto& [key, value] : j.items()) {
      if (key != "chord" && key != "cpu_budget" && key != "why")
        return error(fmt::format("{}: unknown key \"{}\"; a profile has chord, cpu_budget and why", path, key));
    }
  }
  const bool has_chord = j.is_object() && j.contains("chord") && j["chord"].is_string();
  const bool has_budget = j.is_object() && j.contains("cpu_budget") && j["cpu_budget"].is_number();
  if (!has_chord && !has_budget) return error(fmt::format("{}: the profile sets neither chord nor cpu_budget", path));
  const bool has_why = j.contains("why") && j["why"].is_string() && !trim(j["why"].get<std::string>()).empty();
  if (!has_why)
    return error(
        fmt::format("{}: a profile must say why (a \"why\" with the reason the default does not fit)", path));

  Declared d;
  d.path = path;
  d.name = utf8_lossy(std::filesystem::path(path).filename().string());
  d.why = std::string(trim(j["why"].get<std::string>()));
  if (has_chord) d.chord = j["chord"].get<std::string>();
  if (has_budget) d.cpu_budget = j["cpu_budget"].get<double>();
  return d;
}

}  // namespace korvel
