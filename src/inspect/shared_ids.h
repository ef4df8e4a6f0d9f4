// Ids that plug-ins of one folder share. A host that finds two plug-ins of one format under one id
// sees one of them, so a folder check fails, under the format validator, every plug-in whose id
// another plug-in of the folder and target also uses. The parent of the check works the clashes
// out from the class lists and keeps each plug-in's lines in a file; the scenario child that runs
// the format validator reads the file its environment names.
#pragma once

#include <string>
#include <vector>

#include "inspect/validator.h"

namespace korvel::format {

// The file of the lines of the plug-in under test, set by the parent for every child of a plug-in
// that has any.
inline constexpr const char* kSharedIdsVariable = "KORVEL_VERIFY_SHARED_IDS";

struct FolderPlugin {
  std::string shown;   // the plug-in's path as the folder check names it ("sub/Gain.clap")
  std::string target;  // "clap-linux"
  std::vector<std::pair<std::string, std::string>> classes;  // id and name, in factory order
};

// For each plug-in, in order: one line for each of its ids that another plug-in of the same target
// uses, naming that plug-in: "dev.korvel.gain (Gain) is also the id of Gain in Copy.clap: a host
// sees only one of them".
std::vector<std::vector<std::string>> shared_ids(const std::vector<FolderPlugin>& plugins);

// The failed check "unique id" of the lines in the file kSharedIdsVariable names, added to the
// outcome; nothing when the variable is not set or the file holds no line.
void add_shared_ids(Outcome& outcome);

}  // namespace korvel::format
