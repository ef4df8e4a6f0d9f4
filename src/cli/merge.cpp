#include "cli/merge.h"

#include <optional>

#include <fmt/format.h>

#include "common/fail.h"
#include "common/files.h"
#include "common/json_read.h"
#include "common/text.h"
#include "report/junit.h"
#include "report/merge.h"
#include "report/verdict.h"

namespace korvel {

namespace {

struct MergeArgs {
  std::vector<std::string> journals;
  std::optional<std::string> json, junit;
};

MergeArgs parse(const std::vector<std::string>& args) {
  MergeArgs m;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json" || a == "--junit") {
      if (i + 1 == args.size()) fail(fmt::format("{} needs a value", a));
      (a == "--json" ? m.json : m.junit) = args[++i];
    } else if (starts_with(a, "--")) {
      fail(fmt::format("unknown option {}", a));
    } else {
      m.journals.push_back(a);
    }
  }
  if (m.journals.empty()) fail("merge needs one journal or more (korvel check <folder> --shard K/N --json <file> writes one)");
  if (!m.json) fail("merge needs --json <file>, the aggregate journal it writes");
  return m;
}

}  // namespace

int merge_command(const std::vector<std::string>& args) {
  const MergeArgs m = parse(args);
  std::vector<report::NamedJournal> read;
  for (const std::string& path : m.journals) {
    auto text = read_file(path);
    if (!text) fail(text.message());
    auto journal = parse_json(*text);
    if (!journal) fail(fmt::format("{}: not JSON: {}", path, journal.message()));
    read.push_back({path, std::move(*journal)});
  }
  auto merged = report::merge_journals(read);
  if (!merged) fail(merged.message());

  // Both places are tried before either is written, so a bad one leaves nothing behind.
  if (auto writable = can_write(*m.json); !writable) fail(writable.message());
  if (m.junit)
    if (auto writable = can_write(*m.junit); !writable) fail(writable.message());
  if (auto written = write_json_atomic(*m.json, *merged, false); !written) fail(written.message());
  const std::size_t bundles = (*merged)["bundles"].get<std::size_t>();
  const std::size_t failed = (*merged)["failed_bundles"].get<std::size_t>();
  // Warnings and scenarios that could not apply are counted, and change nothing.
  const std::string aside = report::aside_words(report::journal_count(*merged));
  if (failed > 0)
    fmt::print("{} of {} bundles failed, in {} journals{}.\n", failed, bundles, m.journals.size(), aside);
  else
    fmt::print("all {} bundles passed, in {} journals{}.\n", bundles, m.journals.size(), aside);
  fmt::print("journal: {}\n", *m.json);
  if (m.junit) {
    if (auto written = report::write_junit(*m.junit, *merged); !written) fail(written.message());
    fmt::print("junit: {}\n", *m.junit);
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace korvel
