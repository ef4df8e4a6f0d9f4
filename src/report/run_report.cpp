#include "report/run_report.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/fail.h"
#include "common/files.h"
#include "common/identity.h"
#include "common/text.h"
#include "host/format.h"
#include "report/overview.h"
#include "report/values.h"

namespace korvel::reportgen {

namespace {

namespace fs = std::filesystem;

std::string safe_name(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    out += plain && static_cast<unsigned char>(c) < 0x80 ? c : '_';
  }
  if (out.empty()) return "bundle";
  if (out.front() == '.') out.front() = '_';
  return out;
}

std::string folded(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void write_or_fail(const fs::path& path, std::string_view bytes) {
  if (auto written = write_file_atomic(path, bytes); !written) fail(written.message());
}

}  // namespace

std::vector<const Json*> checks_of(const Json& journal) {
  std::vector<const Json*> checks;
  if (text_of(member(journal, "kind")) != "aggregate") {
    checks.push_back(&journal);
  } else if (const Json& reports = member(journal, "reports"); reports.is_array()) {
    for (const Json& report : reports) checks.push_back(&report);
  }
  return checks;
}

std::string last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::vector<std::string> file_stems(const std::vector<const Json*>& checks) {
  std::vector<std::string> stems;
  std::set<std::string> taken = {"index"};
  for (const Json* check : checks) {
    std::string stem = safe_name(host::short_name(text_of(member(*check, "bundle"))));
    if (const std::string id = text_of(member(member(*check, "class"), "id")); !id.empty())
      stem += "-" + safe_name(id);
    std::string name = stem;
    for (int n = 2; taken.count(folded(name)) > 0; ++n) name = fmt::format("{}-{}", stem, n);
    taken.insert(folded(name));
    stems.push_back(std::move(name));
  }
  return stems;
}

int report_run(const Json& journal, const std::string& path, const std::string& folder, bool tested,
               const HintMap& hints) {
  if (auto version = identity::check_version(journal); !version) fail(version.message());
  const std::vector<const Json*> checks = checks_of(journal);
  if (checks.empty()) fail(fmt::format("{} holds no checks to report", path));
  const bool several = text_of(member(journal, "kind")) == "aggregate";

  // Every report is made before anything is written, so bad input leaves nothing behind.
  std::vector<Json> reports;
  for (const Json* check : checks) {
    auto report = build(*check, hints);
    if (!report) {
      if (!several) fail(report.message());
      const std::string id = text_of(member(member(*check, "class"), "id"));
      fail(fmt::format("{}{}: {}", last_component(text_of(member(*check, "bundle"))), id.empty() ? "" : " " + id,
                       report.message()));
    }
    reports.push_back(std::move(*report));
  }

  const fs::path dir(folder);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) fail(fmt::format("{}: {}", folder, ec.message()));
  if (!fs::is_directory(dir, ec)) fail(fmt::format("{}: not a folder", folder));

  // The pages first, the index last: an index is never written that links to a page that is not.
  const std::vector<std::string> stems = file_stems(checks);
  std::vector<OverviewRow> rows;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const Json& report = reports[i];
    OverviewRow row{&report, text_of(member(*checks[i], "bundle")), stems[i] + ".html", stems[i] + ".json", ""};
    write_or_fail(dir / row.page, html(report));
    write_or_fail(dir / row.json, json_indented(report, true));
    if (auto svg = badge_svg(report, tested)) {
      row.badge = stems[i] + ".svg";
      write_or_fail(dir / row.badge, *svg);
    } else if (fs::remove(dir / (stems[i] + ".svg"), ec); ec) {
      // A badge left from an earlier run of a check that has now failed must not stay beside its page.
      fail(fmt::format("{}: {}", (dir / (stems[i] + ".svg")).string(), ec.message()));
    }
    fmt::print("report: {} ({})\n", (dir / row.page).string(), text_of(member(report, "run_id")));
    rows.push_back(std::move(row));
  }
  write_or_fail(dir / "index.html", overview_html(journal, rows));
  fmt::print("index: {}\n", (dir / "index.html").string());
  return 0;
}

}  // namespace korvel::reportgen
