#include "run/class_list.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "common/fail.h"
#include "common/utf8.h"
#include "host/plugin.h"
#include "platform/process.h"
#include "platform/reserved_stdout.h"
#include "run/check.h"
#include "run/run_one.h"

namespace korvel {

namespace {
// Loading a bundle and listing its factory takes well under a second; a plug-in that hangs while it
// loads is not waited for longer than this.
constexpr double kListLimitSeconds = 60;
}  // namespace

namespace class_list_detail {

Result<std::vector<AudioClass>> classes_of(const Json& answer) {
  if (answer.contains("error") && answer["error"].is_string()) return error(answer["error"].get<std::string>());
  if (!answer.contains("classes") || !answer["classes"].is_array()) return error("the class list came without classes");
  std::vector<AudioClass> classes;
  for (const Json& c : answer["classes"]) {
    if (!c.is_object() || !c.contains("id") || !c["id"].is_string()) continue;
    auto text = [&](const char* key) { return c.contains(key) && c[key].is_string() ? c[key].get<std::string>() : ""; };
    classes.push_back({text("id"), text("name"), text("vendor"), text("version")});
  }
  return classes;
}

}  // namespace class_list_detail

Json class_json(const AudioClass& c) {
  return Json{{"id", c.id}, {"name", c.name}, {"vendor", c.vendor}, {"version", c.version}};
}

std::string later_class_of(const Json& child_result) {
  if (!child_result.is_object() || child_result.value("first_class", Json()) != false) return {};
  const Json c = child_result.value("class", Json());
  return c.is_object() && c.contains("id") && c["id"].is_string() ? c["id"].get<std::string>() : std::string();
}

Result<std::vector<AudioClass>> audio_classes(const std::string& bundle) {
  const std::filesystem::path self = self_program();
  platform::ToolOptions options;
  options.timeout_seconds = kListLimitSeconds;
  const platform::ToolRun run = platform::run_tool({self.string(), "list-classes", bundle}, options);
  if (!run.started) return error(fmt::format("the class list would not start: {}", run.start_error));
  if (auto answer = check_detail::find_result(utf8_lossy(run.out))) return class_list_detail::classes_of(*answer);
  if (run.timed_out) return error("the class list did not finish in time");
  if (run.signal != 0) return error(fmt::format("the plug-in brought the class list down (signal {})", run.signal));
  return error(fmt::format("the class list ended without an answer (exit status: {})", run.status));
}

void list_classes_child(const std::string& bundle) {
  // The plug-in's prints go to standard error; the result line goes through `out`.
  platform::ReservedStdout out;
  Json answer;
  auto loaded = host::load_module(bundle);
  if (!loaded) {
    answer = Json{{"error", loaded.message()}};
  } else {
    Json classes = Json::array();
    for (const host::PluginClass& info : (*loaded)->classes())
      classes.push_back(class_json({info.id, info.name, info.vendor, info.version}));
    answer = Json{{"classes", std::move(classes)}};
  }
  out.write(run_one_detail::result_line(answer));
  out.close();
  std::exit(0);
}

}  // namespace korvel
