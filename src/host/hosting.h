// What the host does with each format of the table (host/format.h): how a path of it is loaded into
// a module, whether a path of it holds the code to load, and its conformance checks. One `Hosting`
// per format, beside its descriptor in host/<format>/.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"
#include "host/format.h"
#include "host/outcome.h"
#include "host/plugin.h"

namespace korvel::host {

struct Hosting {
  const Format* format = nullptr;
  // Loads the module at a path the format names, or hands back the one already loaded from it.
  Result<std::shared_ptr<const Module>> (*load)(const std::filesystem::path& path) = nullptr;
  // Whether an existing path the format names holds the code korvel loads: nothing, or the one
  // line that says what it is instead ("{} is a folder without {}").
  Status (*has_code)(const std::filesystem::path& path) = nullptr;
  // Whether a folder named otherwise holds what a plug-in of the format holds (a misnamed bundle);
  // null when the format cannot tell.
  bool (*looks_like)(const std::filesystem::path& folder) = nullptr;
  // Whether a folder check passes a path the format names by, as holding no plug-in, only data for
  // the plug-ins of others; null when every such path is a plug-in.
  bool (*data_only)(const std::filesystem::path& path) = nullptr;
  // The format validator's outcome for the plug-in `class_id` of `path` (the first when empty). A
  // non-empty `kept` is a file the scenario children of one check share an external validator's
  // outcome through. Loads plug-in code.
  format::Outcome (*conformance)(const std::filesystem::path& path, const std::string& class_id,
                                 const std::filesystem::path& kept) = nullptr;
  // Ends every module of the format this process loaded, when the format asks the host to; null
  // when it does not.
  void (*end_modules)() = nullptr;
};

// The hosting of a format of the table.
const Hosting& hosting(const Format& format);

}  // namespace korvel::host
