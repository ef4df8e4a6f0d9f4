// The journal `report` reads: single journals and the aggregate journal of a folder run. What the
// reader accepts, the report writes: the page, the report JSON (which reads back as the same
// report) and the badge or its refusal. Every bundle an aggregate journal lists can be picked.
#include <optional>
#include <string>

#include "common/json.h"
#include "common/json_read.h"
#include "fuzz.h"
#include "report/report_command.h"
#include "report/values.h"

using korvel::fuzz::require;
namespace reportgen = korvel::reportgen;

namespace {

const reportgen::HintMap kHints = {{"scan-and-load", {"Load it in a host first.", "docs/scan-and-load.md"}}};

void write_report(const korvel::Json& journal) {
  const auto report = reportgen::build(journal, kHints);
  if (!report) {
    require(!report.message().empty(), "a refused journal says why");
    return;
  }
  require(!reportgen::html(*report).empty(), "an accepted journal has a page");
  const std::string json = korvel::json_indented(*report, true);
  require(korvel::Json::parse(json) == *report, "the report JSON reads back as the report");
  for (const bool tested : {false, true}) {
    const auto badge = reportgen::badge_svg(*report, tested);
    require(badge ? !badge->empty() : !badge.message().empty(), "a badge or why there is none");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As `report` reads it.
  const auto parsed = korvel::parse_json(korvel::fuzz::text(data, size));
  if (!parsed) return 0;
  const korvel::Json& journal = *parsed;
  const auto picked = reportgen::pick_journal(journal, "journal.json", std::nullopt);
  if (picked) {
    write_report(*picked);
    return 0;
  }
  require(!picked.message().empty(), "a folder run's journal says how to pick a bundle");
  const korvel::Json& reports = reportgen::member(journal, "reports");
  if (!reports.is_array()) return 0;
  for (const korvel::Json& one : reports) {
    std::string name = reportgen::text_of(reportgen::member(one, "bundle"));
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (const auto slash = name.rfind('/'); slash != std::string::npos && name.size() > 1) name.erase(0, slash + 1);
    const auto chosen = reportgen::pick_journal(journal, "journal.json", name);
    require(chosen.ok(), "every listed bundle can be picked");
    write_report(*chosen);
  }
  return 0;
}
