#include "report/junit.h"

#include <sstream>
#include <string_view>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "common/files.h"
#include "report/ci_runs.h"

namespace korvel::report {

namespace {

// JUnit times are plain decimals in seconds.
std::string time_text(double seconds) { return fmt::format("{:.3f}", seconds); }

void set(pugi::xml_node node, const char* name, const std::string& value) {
  node.append_attribute(name).set_value(value.c_str());
}

void add_property(pugi::xml_node properties, const char* name, const std::string& value) {
  pugi::xml_node p = properties.append_child("property");
  set(p, "name", name);
  set(p, "value", value);
}

// Element text: XML readers turn a carriage return and line feed, or a lone carriage return, into a
// line feed, so it is written that way to begin with (attributes keep theirs, escaped).
std::string element_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return element_text(text);
}

}  // namespace

std::string junit_xml(const Json& journal) {
  const CiCheck check = ci_check(journal);
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";

  pugi::xml_node root = doc.append_child("testsuites");
  std::size_t tests = 0, failures = 0, errors = 0, skipped = 0;
  set(root, "name", check.target.empty() ? std::string("korvel check") : fmt::format("korvel check \u00b7 {}", check.target));
  for (const CiRun& run : check.runs) {
    for (const CiFeature& feature : run.features) {
      const std::string suite_name = run.label.empty() ? feature.name : fmt::format("{}: {}", run.label, feature.name);
      pugi::xml_node suite = root.append_child("testsuite");
      std::size_t suite_failures = 0, suite_errors = 0, suite_skipped = 0;
      double suite_seconds = 0;
      set(suite, "name", suite_name);
      pugi::xml_node properties = suite.append_child("properties");
      add_property(properties, "bundle", run.bundle);
      add_property(properties, "class", run.class_id);
      add_property(properties, "class_name", run.class_name);
      add_property(properties, "feature", feature.slug);
      add_property(properties, "run_id", run.run_id);
      add_property(properties, "target", run.target);
      for (const CiScenario& s : feature.scenarios) {
        pugi::xml_node testcase = suite.append_child("testcase");
        set(testcase, "name", s.name);
        set(testcase, "classname", suite_name);
        set(testcase, "time", time_text(s.seconds));
        suite_seconds += s.seconds;
        // A scenario that could not apply is skipped, with why; a warning passes, and says so in
        // its output and in a property that readers can filter on.
        if (s.verdict == Verdict::not_applicable) {
          ++suite_skipped;
          set(testcase.append_child("skipped"), "message", s.reason);
          continue;
        }
        if (s.verdict == Verdict::warning) {
          add_property(testcase.append_child("properties"), "verdict", "warning");
          testcase.append_child("system-out").text().set(element_text("warning: " + s.warning + "\n").c_str());
          continue;
        }
        if (s.ok) continue;
        if (s.died) {
          ++suite_errors;
          pugi::xml_node e = testcase.append_child("error");
          set(e, "message", s.death);
          set(e, "type", "died");
          e.text().set(element_text(s.death).c_str());
        } else {
          ++suite_failures;
          pugi::xml_node f = testcase.append_child("failure");
          set(f, "message", failure_message(s));
          set(f, "type", "failed step");
          f.text().set(joined(s.steps).c_str());
        }
      }
      set(suite, "tests", std::to_string(feature.scenarios.size()));
      set(suite, "failures", std::to_string(suite_failures));
      set(suite, "errors", std::to_string(suite_errors));
      set(suite, "skipped", std::to_string(suite_skipped));
      set(suite, "time", time_text(suite_seconds));
      tests += feature.scenarios.size();
      failures += suite_failures;
      errors += suite_errors;
      skipped += suite_skipped;
    }
  }
  set(root, "tests", std::to_string(tests));
  set(root, "failures", std::to_string(failures));
  set(root, "errors", std::to_string(errors));
  if (skipped > 0) set(root, "skipped", std::to_string(skipped));
  set(root, "time", time_text(check.seconds));

  std::ostringstream out;
  doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}

Status write_junit(const std::filesystem::path& path, const Json& journal) {
  return write_file_atomic(path, junit_xml(journal));
}

}  // namespace korvel::report
