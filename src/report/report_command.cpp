#include "report/report_command.h"

#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "common/fail.h"
#include "common/files.h"
#include "common/json_read.h"
#include "common/text.h"
#include "report/values.h"

namespace korvel::reportgen {

namespace {

// The last component of a bundle path ("Gain.vst3"); a trailing "/" is passed over.
std::string last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string without_vst3(std::string_view name) {
  if (ends_with(name, ".vst3")) name.remove_suffix(5);
  return std::string(name);
}

void write_or_fail(const std::string& path, std::string_view bytes) {
  if (auto written = write_file_atomic(path, bytes); !written) fail(written.message());
}

}  // namespace

Result<ReportArgs> parse_report_args(const std::vector<std::string>& args) {
  ReportArgs a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string* single = nullptr;
    std::optional<std::string>* optional = nullptr;
    if (arg == "--out") single = &a.out;
    else if (arg == "--json") optional = &a.json;
    else if (arg == "--badge") optional = &a.badge;
    else if (arg == "--bundle") optional = &a.bundle;
    if (single || optional) {
      if (i + 1 == args.size()) return error(fmt::format("{} needs a value", arg));
      (single ? *single : optional->emplace()) = args[++i];
    } else if (arg == "--tested") {
      a.tested = true;
    } else if (starts_with(arg, "--")) {
      return error(fmt::format("unknown option {}", arg));
    } else {
      a.journal = arg;
    }
  }
  if (a.journal.empty()) return error("report needs a journal (korvel check <bundle> --json <file> writes one)");
  return a;
}

Result<Json> pick_journal(const Json& journal, const std::string& path, const std::optional<std::string>& bundle) {
  if (text_of(member(journal, "kind")) != "aggregate") return journal;
  const Json& reports = member(journal, "reports");
  std::vector<std::string> names;
  if (reports.is_array())
    for (const Json& report : reports) names.push_back(last_component(text_of(member(report, "bundle"))));
  const std::string listed = fmt::format("{}", fmt::join(names, ", "));
  if (!bundle)
    return error(fmt::format("{} holds {} bundles ({}); --bundle <name> picks one", path, names.size(), listed));
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == *bundle || without_vst3(names[i]) == without_vst3(*bundle)) return reports[i];
  return error(fmt::format("no bundle called \"{}\" in {}; there are: {}", *bundle, path, listed));
}

int report_cmd(const std::vector<std::string>& args, const HintMap& hints) {
  auto parsed = parse_report_args(args);
  if (!parsed) fail(parsed.message());
  const ReportArgs& a = *parsed;

  auto text = read_file(a.journal);
  if (!text) fail(text.message());
  auto journal = parse_json(*text);
  if (!journal) fail(fmt::format("{}: not JSON: {}", a.journal, journal.message()));
  auto picked = pick_journal(*journal, a.journal, a.bundle);
  if (!picked) fail(picked.message());
  auto report = build(*picked, hints);
  if (!report) fail(report.message());

  write_or_fail(a.out, html(*report));
  fmt::print("report: {} ({})\n", a.out, text_of(member(*report, "run_id")));
  if (a.json) {
    write_or_fail(*a.json, json_indented(*report, true));
    fmt::print("report json: {}\n", *a.json);
  }
  if (a.badge) {
    auto svg = badge_svg(*report, a.tested);
    if (!svg) {
      std::fflush(stdout);
      fmt::print(stderr, "korvel: {}\n", svg.message());
      return 1;
    }
    write_or_fail(*a.badge, *svg);
    fmt::print("badge: {}\n", *a.badge);
  }
  return 0;
}

}  // namespace korvel::reportgen
