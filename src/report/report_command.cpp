#include "report/report_command.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "common/ascii.h"
#include "common/fail.h"
#include "common/files.h"
#include "common/json_read.h"
#include "common/text.h"
#include "host/format.h"
#include "report/run_report.h"
#include "report/values.h"

namespace korvel::reportgen {

namespace {

void write_or_fail(const std::string& path, std::string_view bytes) {
  if (auto written = write_file_atomic(path, bytes); !written) fail(written.message());
}

}  // namespace

Result<ReportArgs> parse_report_args(const std::vector<std::string>& args) {
  ReportArgs a;
  std::vector<std::string> one_check;  // the options that name one check's files or pick one check
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string>* value = nullptr;
    if (arg == "--out") value = &a.out;
    else if (arg == "--json") value = &a.json;
    else if (arg == "--badge") value = &a.badge;
    else if (arg == "--bundle") value = &a.bundle;
    else if (arg == "--class") value = &a.class_id;
    else if (arg == "--out-dir") value = &a.out_dir;
    if (value) {
      if (i + 1 == args.size()) return error(fmt::format("{} needs a value", arg));
      value->emplace(args[++i]);
      if (arg != "--out-dir") one_check.push_back(arg);
    } else if (arg == "--tested") {
      a.tested = true;
    } else if (starts_with(arg, "--")) {
      return error(fmt::format("unknown option {}", arg));
    } else {
      a.journal = arg;
    }
  }
  if (a.journal.empty()) return error("report needs a journal (korvel check <bundle> --json <file> writes one)");
  if (a.out_dir && !one_check.empty())
    return error(fmt::format("--out-dir writes the files of every check of the run; it does not go with {}",
                             one_check.front()));
  return a;
}

namespace {

// One check of a journal as the messages name it.
struct Listed {
  const Json* journal;
  std::string bundle;  // "Gain.vst3"
  std::string id;      // empty when the journal names no class
  std::string name;
};

std::vector<Listed> listed(const Json& journal) {
  std::vector<Listed> all;
  for (const Json* check : checks_of(journal)) {
    const Json& klass = member(*check, "class");
    all.push_back({check, last_component(text_of(member(*check, "bundle"))), text_of(member(klass, "id")),
                   text_of(member(klass, "name"))});
  }
  return all;
}

// "Gain.vst3 4B52...01 (Gain), ...": what a message lists for the checks to choose from.
std::string listing(const std::vector<Listed>& checks) {
  std::vector<std::string> items;
  for (const Listed& c : checks)
    items.push_back(c.id.empty() ? fmt::format("{} (no class named)", c.bundle)
                                 : fmt::format("{} {} ({})", c.bundle, c.id, c.name));
  return fmt::format("{}", fmt::join(items, ", "));
}

std::vector<std::string> bundle_names(const std::vector<Listed>& checks, bool distinct) {
  std::vector<std::string> names;
  for (const Listed& c : checks)
    if (!distinct || std::find(names.begin(), names.end(), c.bundle) == names.end()) names.push_back(c.bundle);
  return names;
}


}  // namespace

Result<Json> pick_journal(const Json& journal, const std::string& path, const std::optional<std::string>& bundle,
                          const std::optional<std::string>& class_id) {
  const bool aggregate = text_of(member(journal, "kind")) == "aggregate";
  if (!bundle && !class_id) {
    if (!aggregate) return journal;
    const std::vector<Listed> all = listed(journal);
    const std::vector<std::string> names = bundle_names(all, false), distinct = bundle_names(all, true);
    if (names.size() == distinct.size())
      return error(fmt::format("{} holds {} bundles ({}); --bundle <name> picks one", path, names.size(),
                               fmt::join(names, ", ")));
    return error(fmt::format("{} holds {} classes of {} bundles ({}); --class <id> picks one (with --bundle <name> "
                             "when the class is in several bundles), --out-dir <folder> writes them all",
                             path, all.size(), distinct.size(), fmt::join(distinct, ", ")));
  }
  std::vector<Listed> candidates = listed(journal);
  if (bundle) {
    std::vector<Listed> of_bundle;
    for (const Listed& c : candidates)
      if (c.bundle == *bundle || host::short_name(c.bundle) == host::short_name(*bundle)) of_bundle.push_back(c);
    if (of_bundle.empty())
      return error(fmt::format("no bundle called \"{}\" in {}; there are: {}", *bundle, path,
                               fmt::join(bundle_names(candidates, true), ", ")));
    candidates = std::move(of_bundle);
  }
  if (class_id) {
    std::vector<Listed> of_class;
    for (const Listed& c : candidates)
      if ((!c.id.empty() && same_ascii(c.id, *class_id)) || (!c.name.empty() && same_ascii(c.name, *class_id)))
        of_class.push_back(c);
    if (of_class.empty())
      return error(fmt::format("no class \"{}\" in {}{}; there are: {}", *class_id, path,
                               bundle ? fmt::format(" of {}", candidates.front().bundle) : std::string(),
                               listing(candidates)));
    if (of_class.size() > 1) {
      if (bundle_names(of_class, true).size() > 1)
        return error(fmt::format("class \"{}\" is in {} bundles of {} ({}); --bundle <name> picks one", *class_id,
                                 of_class.size(), path, listing(of_class)));
      return error(fmt::format("\"{}\" names {} classes in {} ({}); --class <id> picks one by its id", *class_id,
                               of_class.size(), path, listing(of_class)));
    }
    return *of_class.front().journal;
  }
  if (candidates.size() > 1)
    return error(fmt::format("{} holds {} classes in {} ({}); --class <id> picks one", candidates.front().bundle,
                             candidates.size(), path, listing(candidates)));
  return *candidates.front().journal;
}

int report_cmd(const std::vector<std::string>& args, const HintMap& hints) {
  auto parsed = parse_report_args(args);
  if (!parsed) fail(parsed.message());
  const ReportArgs& a = *parsed;

  auto text = read_file(a.journal);
  if (!text) fail(text.message());
  auto journal = parse_json(*text);
  if (!journal) fail(fmt::format("{}: not JSON: {}", a.journal, journal.message()));
  if (a.out_dir) return report_run(*journal, a.journal, *a.out_dir, a.tested, hints);
  auto picked = pick_journal(*journal, a.journal, a.bundle, a.class_id);
  if (!picked) fail(picked.message());
  auto report = build(*picked, hints);
  if (!report) fail(report.message());

  const std::string out = a.out.value_or("report.html");
  write_or_fail(out, html(*report));
  fmt::print("report: {} ({})\n", out, text_of(member(*report, "run_id")));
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
