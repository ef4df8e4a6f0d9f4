#include "cli/options.h"

#include <span>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "inspect/discovery.h"
#include "rig/fault_names.h"

namespace korvel {

namespace {

Result<uint64_t> scenario_number(const std::string& text) {
  const Error bad = error("--scenario needs a number");
  size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  if (i == text.size()) return bad;
  uint64_t n = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return bad;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return bad;
    n = n * 10 + digit;
  }
  return n;
}

// --jobs: a whole number from 1 to 1024.
Result<unsigned> jobs_number(const std::string& text) {
  auto n = scenario_number(text);
  if (!n || *n < 1 || *n > 1024) return error("--jobs needs a whole number from 1 to 1024");
  return static_cast<unsigned>(*n);
}

}  // namespace

Result<ParsedArgs> parse_check_args(const std::vector<std::string>& args) {
  ParsedArgs p;
  Opts& o = p.opts;
  static const char* const kWithValue[] = {"--only",  "--json",    "--target",  "--inject",   "--class",
                                           "--chord", "--plate",   "--video",   "--profile",  "--feature",
                                           "--features", "--scenario", "--junit",  "--jobs",
                                           "--shard"};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool takes_value = false;
    for (const char* name : kWithValue) takes_value = takes_value || a == name;
    if (takes_value) {
      if (i + 1 == args.size()) return error(fmt::format("{} needs a value", a));
      const std::string& v = args[++i];
      if (a == "--only") o.only.push_back(v);
      else if (a == "--json") o.json = v;
      else if (a == "--junit") o.junit = v;
      else if (a == "--target") o.target = v;
      else if (a == "--inject") o.inject = v;
      else if (a == "--class") o.class_id = v;
      else if (a == "--chord") o.chord = v;
      else if (a == "--plate") o.plate = v;
      else if (a == "--video") o.video = v;
      else if (a == "--features") o.features = v;
      else if (a == "--feature") p.feature = v;
      else if (a == "--profile") {
        auto declared = read_declared(v);
        if (!declared) return error(declared.message());
        o.profile = std::move(*declared);
      } else if (a == "--jobs") {
        auto n = jobs_number(v);
        if (!n) return error(n.message());
        o.jobs = *n;
      } else if (a == "--shard") {
        auto shard = parse_shard(v);
        if (!shard) return error(shard.message());
        o.shard = *shard;
      } else if (a == "--scenario") {
        auto n = scenario_number(v);
        if (!n) return error(n.message());
        p.scenario = *n;
      }
    } else if (a == "--all-targets") {
      p.all_targets = true;
    } else if (a == "--installed") {
      o.installed = true;
    } else if (a == "--stress") {
      o.stress = true;
    } else if (a == "--claims") {
      o.claims = true;
    } else if (a == "--strict") {
      o.strict = true;
    } else if (a.size() >= 2 && a.compare(0, 2, "--") == 0) {
      return error(fmt::format("unknown option {}", a));
    } else {
      o.bundle = a;
    }
  }
  return p;
}

Status validate_check_args(const ParsedArgs& p) {
  if (p.opts.inject && !rig::is_fault_name(*p.opts.inject))
    return error(fmt::format("--inject takes {} or {}",
                             fmt::join(std::span(rig::kFaultNames).first(rig::kFaultNames.size() - 1), ", "),
                             rig::kFaultNames.back()));
  if (p.opts.target) {
    if (p.all_targets) return error("--target and --all-targets do not go together");
    auto accepted = inspect::check_target(*p.opts.target);
    if (!accepted) return error(accepted.message());
  }
  return {};
}

std::vector<std::string> opts_to_args(const Opts& o) {
  std::vector<std::string> a;
  auto put = [&](const char* name, const std::optional<std::string>& v) {
    if (v) {
      a.push_back(name);
      a.push_back(*v);
    }
  };
  a.push_back(o.bundle);
  for (const auto& name : o.only) {
    a.push_back("--only");
    a.push_back(name);
  }
  put("--class", o.class_id);
  put("--chord", o.chord);
  put("--features", o.features);
  put("--plate", o.plate);
  put("--json", o.json);
  put("--junit", o.junit);
  put("--inject", o.inject);
  put("--target", o.target);
  if (o.profile) put("--profile", o.profile->path);
  if (o.jobs) put("--jobs", std::to_string(*o.jobs));
  if (o.stress) a.push_back("--stress");
  if (o.claims) a.push_back("--claims");
  if (o.strict) a.push_back("--strict");
  return a;
}

}  // namespace korvel
