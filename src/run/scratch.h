// The run's scratch place: a private folder in the system's temporary folder that the scenario
// children of one check run (a bundle, a folder, --class all) share for what they work out once for
// all of them, such as the format validator's outcome of each bundle. It is removed when the run
// ends, or when the run is stopped.
#pragma once

#include <filesystem>
#include <string_view>

namespace korvel {

class RunScratch {
 public:
  // Makes "korvel-verify-run-{process id}-{n}"; a folder that cannot be made leaves the run without one
  // (path() is empty), and the children then share nothing.
  RunScratch();
  ~RunScratch();
  RunScratch(const RunScratch&) = delete;
  RunScratch& operator=(const RunScratch&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The file in `scratch` where the children of `bundle` keep the format validator's outcome; empty
// when there is no scratch place.
std::filesystem::path validator_file(const std::filesystem::path& scratch, std::string_view bundle);

// The file in `scratch` that holds the ids `bundle` shares with other plug-ins of its folder, one
// line each (see inspect/shared_ids.h); empty when there is no scratch place.
std::filesystem::path shared_ids_file(const std::filesystem::path& scratch, std::string_view bundle);

}  // namespace korvel
