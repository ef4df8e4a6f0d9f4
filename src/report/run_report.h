// The report of a whole run (`korvel report <journal> --out-dir <folder>`): every check's page,
// report JSON and badge, then the run's overview, index.html, which links them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "report/reportgen.h"

namespace korvel::reportgen {

// The checks a journal holds: the reports of a folder run's journal (every bundle, or every class of
// every bundle), or a single check's journal itself.
std::vector<const Json*> checks_of(const Json& journal);

// The last component of a bundle path ("Gain.vst3"); a trailing "/" is passed over.
std::string last_component(std::string_view path);

// The names the files of each check are written under (without ending): the bundle's stem, then "-"
// and the class id when the journal names a class. Characters other than ASCII letters, digits,
// "-", "_" and "." become "_", a leading "." too; a name already taken (letter case aside, and
// "index" is the overview's) gets "-2", "-3", ... So every name is a plain file name of its own.
std::vector<std::string> file_stems(const std::vector<const Json*>& checks);

// Writes, into `folder` (made when it is not there), each check's page, report JSON and badge (a
// check that did not pass has no badge), then index.html; each file by rename. `path` names the
// journal in messages. Bad input ends the program through `fail` before anything is written; a
// folder or file that cannot be written ends it before the index is. Returns 0.
int report_run(const Json& journal, const std::string& path, const std::string& folder, bool tested,
               const HintMap& hints);

}  // namespace korvel::reportgen
