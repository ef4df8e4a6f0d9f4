// The aggregate journal of a folder check: one journal per bundle, in check order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace korvel::report {

// "bundles", "failed_bundles", "kind" "aggregate", "reports" (each journal without "film"),
// "schema_version", "seconds" (already rounded), "target", "tool", "version". The target is the
// targets the journals were checked as (`targets_of`), or `when_none` when none names one (an empty
// shard: the run's --target, else every target this build checks).
Json aggregate_journal(std::vector<Json> journals, std::size_t failed_bundles, double seconds,
                       std::string_view when_none);

// An aggregate journal gathered a report at a time, each report kept as compact JSON text once added:
// a folder of hundreds of plug-ins is held at the size of its journal's compact text, several times
// smaller than the tree it parses to and than its indented file, and written a report at a time.
class KeptAggregate {
 public:
  // The journal (without its "film") as the next report.
  void add(Json journal);
  std::size_t size() const { return reports_.size(); }
  // The members beside "reports", as aggregate_journal sets them; set more ("classes") on it after.
  Json& finish(std::size_t failed_bundles, double seconds, std::string_view when_none);
  // The aggregate journal itself, as aggregate_journal makes it of the same journals.
  Json whole() const;
  // Writes json_indented(whole(), false) to the file as write_file_atomic does, one report at a time.
  Status write(const std::filesystem::path& path) const;

 private:
  std::vector<std::string> reports_;
  std::vector<std::string> targets_;
  Json head_ = Json::object();
};

// The target names of a "target" text: "vst3-linux, clap-linux" names two.
std::vector<std::string> target_names(std::string_view text);

// The distinct "target" texts of `texts`, each of which may list several joined by ", ": this build's
// targets first, in their own order, then any other in the order met, all joined by ", ". Empty when
// there is none.
std::string targets_of(const std::vector<std::string>& texts);

}  // namespace korvel::report
