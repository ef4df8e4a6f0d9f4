#include "app/drag.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/channels.h"
#include "common/files.h"
#include "common/utf8.h"

namespace korvel::app {

namespace {

using Clock = std::chrono::steady_clock;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool has_number(const Json& j, const char* key) { return j.is_object() && j.contains(key) && j[key].is_number(); }

Json member(const Json& j, const char* key) { return j.is_object() && j.contains(key) ? j[key] : Json(); }

// The parts of a locate answer a trace keeps.
Json summary(const Json& located) {
  const Json on = member(located, "on");
  return Json{{"x", member(located, "x")},   {"y", member(located, "y")}, {"rect", member(located, "rect")},
              {"on", member(on, "cls")},      {"ok", member(located, "ok")}, {"why", member(located, "why")}};
}

// The page's own view of focus and its editor's attributes, as a JSON text.
constexpr const char* kEditorState =
    "(function(){ var d = window.__rackDemo, t = d && d.tools; function attrs(sel){ var o = {}; "
    "var el = t ? t.deep(sel) : null; if (el) { for (var i = 0; i < el.attributes.length; i++) "
    "o[el.attributes[i].name] = el.attributes[i].value; } return o; } var a = document.activeElement; "
    "return JSON.stringify({ active: a ? a.tagName : null, rk: attrs('.rk'), rgview: attrs('.rg-view'), "
    "hasFocus: document.hasFocus(), vis: document.visibilityState }); })()";

struct Tracer {
  Json& trace;
  Clock::time_point start;
  void add(const char* what, Json v) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    trace.push_back(Json{{"ms", ms}, {"v", std::move(v)}, {"what", what}});
  }
};

Json or_null(const Result<Json>& r) { return r ? *r : Json(); }

}  // namespace

Status turn_traced(std::uint64_t port, std::string_view key, Json& trace, Clock::time_point start, double share) {
  Tracer t{trace, start};
  const std::string control(key);
  const std::string module = control.substr(0, control.find('.'));
  auto locate = [&](const Json& target) { return agent(port, "locate", target); };

  for (const auto until = Clock::now() + std::chrono::seconds(6); Clock::now() < until; pause_ms(250)) {
    auto shown = locate(Json{{"module", module}});
    if (shown && has_number(*shown, "x")) break;
  }
  for (int round = 0; round < 8; ++round) {
    auto found = locate(Json{{"control", control}});
    if (found && has_number(*found, "x")) {
      t.add("control showing", summary(*found));
      break;
    }
    auto plate = locate(Json{{"module", module}});
    if (!plate) return error(plate.message());
    t.add("zoom round", Json{{"plate", summary(*plate)}, {"round", round}});
    if (!has_number(*plate, "x") || !has_number(*plate, "y"))
      return error(fmt::format("the editor does not show the module {}", module));
    const Json rect = member(*plate, "rect");
    const double half = has_number(rect, "h") ? rect["h"].get<double>() * 0.5 : 0;
    const double x = (*plate)["x"].get<double>(), y = (*plate)["y"].get<double>() + half;
    for (int i = 0; i < 2; ++i)
      if (auto w = agent(port, "wheel", Json{{"dy", -40}, {"x", x}, {"y", y}}); !w) return error(w.message());
    pause_ms(250);
  }
  auto found = locate(Json{{"control", control}});
  if (!found || !has_number(*found, "x") || !has_number(*found, "y")) {
    const Json dump{{"outline", or_null(agent(port, "outline", Json{{"all", true}, {"max", 200}}))},
                    {"view", or_null(agent(port, "view", Json::object()))}};
    if (auto state = state_folder()) (void)write_file_atomic(*state / "last-editor.json", json_indented(dump, true));
    const Json why = found ? member(*found, "why") : Json(found.message());
    return error(fmt::format("the editor does not show the control {}: {}", control,
                             why.is_string() ? why.get<std::string>() : "no reason given"));
  }
  const double x = (*found)["x"].get<double>(), y = (*found)["y"].get<double>();
  t.add("view before", or_null(agent(port, "view", Json::object())));
  t.add("editor state", or_null(eval(port, kEditorState)));
  const Result<Json> state = agent(port, "state", Json::object());
  t.add("page visible", state ? member(*state, "visible") : Json());
  t.add("located", summary(*found));

  auto pressed = agent(port, "down", Json{{"mods", nullptr}, {"shift", false}, {"x", x}, {"y", y}});
  if (!pressed) return error(pressed.message());
  t.add("down", *pressed);
  if (member(*pressed, "ok") == false) {
    const Json why = member(*pressed, "why");
    return error(fmt::format("the press on {} did not land: {}", control, why.is_string() ? why.get<std::string>() : ""));
  }
  const double target = y - 150 * share;
  Json last;
  for (int k = 1; k <= 10; ++k) {
    pause_ms(30);
    auto moved = agent(port, "move", Json{{"x", x}, {"y", y + (target - y) * k / 10}});
    if (!moved) return error(moved.message());
    last = *moved;
  }
  t.add("last move", last);
  pause_ms(120);
  auto released = agent(port, "up", Json{{"mods", nullptr}, {"x", x}, {"y", target}});
  if (!released) return error(released.message());
  t.add("up", *released);
  pause_ms(300);
  const Result<Json> after = locate(Json{{"control", control}});
  t.add("located after", after ? summary(*after) : Json());
  t.add("view after", or_null(agent(port, "view", Json::object())));
  return {};
}

Result<Json> turn(const App& app, std::string_view control_key, double share) {
  Json trace = Json::array();
  if (Status done = turn_traced(app.tulm_port, control_key, trace, Clock::now(), share); !done) {
    std::string text = trace.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > 2500) text = utf8_lossy(std::string_view(text).substr(0, 2500));
    return error(fmt::format("{} [trace {}]", done.message(), text));
  }
  return trace;
}

}  // namespace korvel::app
