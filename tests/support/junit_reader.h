// Reads a JUnit XML file back with junitparser (Debian's python3-junitparser, over Python's own XML
// parser), a JUnit consumer not written here, and gives what it saw as JSON.
#pragma once

#include <filesystem>
#include <string>

#include "common/json.h"
#include "platform/process.h"

namespace korvel::testing {

// {"suites": [{"name", "tests", "failures", "errors", "time", "properties": {...},
//   "cases": [{"name", "classname", "time", "result": [{"kind", "message", "type", "text"}]}]}]},
// or {"error": ...} when the file does not parse.
inline Json junit_as_read(const std::filesystem::path& file) {
  static const char* const kReader = R"PY(
import json, sys
from junitparser import JUnitXml, TestSuite
try:
    xml = JUnitXml.fromfile(sys.argv[1])
except Exception as e:
    print(json.dumps({"error": repr(e)}))
    sys.exit(0)
suites = [xml] if isinstance(xml, TestSuite) else list(xml)
out = []
for s in suites:
    cases = []
    for c in s:
        cases.append({"name": c.name, "classname": c.classname, "time": c.time,
                      "result": [{"kind": r._tag, "message": r.message, "type": r.type, "text": r.text}
                                 for r in c.result]})
    out.append({"name": s.name, "tests": s.tests, "failures": s.failures, "errors": s.errors, "time": s.time,
                "properties": {p.name: p.value for p in s.properties()}, "cases": cases})
print(json.dumps({"suites": out}))
)PY";
  const platform::ToolRun run = platform::run_tool({"/usr/bin/python3", "-c", kReader, file.string()});
  if (!run.succeeded()) return Json{{"error", "junitparser did not run: " + run.err + run.start_error}};
  return Json::parse(run.out, nullptr, false);
}

}  // namespace korvel::testing
