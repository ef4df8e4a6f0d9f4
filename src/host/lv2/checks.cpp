// korvel's own checks of a `.lv2` bundle: the bundle loads, then the conformance checks of one of
// its plug-ins, each part one check of the outcome: ports, features, ui, state, lifecycle, presets.
#include "host/lv2/checks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <lv2/ui/ui.h>

#include "host/lv2/bundle.h"
#include "host/lv2/features.h"
#include "host/lv2/instance.h"
#include "host/lv2/proc.h"
#include "host/lv2/world.h"
#include "platform/module.h"

namespace korvel::format {

namespace {

namespace fs = std::filesystem;
using host::lv2::PluginInfo;
using Findings = std::vector<std::string>;

constexpr double kRate = 48000;
constexpr double kOtherRate = 44100;
constexpr std::size_t kFrames = 256;

// The functions an LV2 binary exists to export: the plug-ins' and the UIs' descriptors.
constexpr std::string_view kDescriptorFunctions[] = {"lv2_descriptor", "lv2_lib_descriptor", "lv2ui_descriptor"};
// What the linker puts in every shared object's table.
constexpr std::string_view kLinkerNames[] = {"_init", "_fini"};

template <std::size_t N>
bool among(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::string joined(const Findings& findings) {
  std::string out;
  for (const std::string& f : findings) out += (out.empty() ? "" : "; ") + f;
  return out;
}

Check part(std::string name, const Findings& findings, std::string confirms) {
  return {std::move(name), findings.empty(), findings.empty() ? std::move(confirms) : joined(findings)};
}

bool c_identifier(const std::string& symbol) {
  if (symbol.empty() || (std::isdigit(static_cast<unsigned char>(symbol[0])) != 0)) return false;
  return std::all_of(symbol.begin(), symbol.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// A URI of LV2's vocabularies as its prefix and name ("http://lv2plug.in/ns/ext/urid#map" is
// "urid:map"); any other whole.
std::string short_uri(const std::string& uri) {
  constexpr std::string_view kLv2 = "http://lv2plug.in/ns/";
  if (uri.rfind(kLv2, 0) != 0) return uri;
  const auto hash = uri.rfind('#');
  if (hash == std::string::npos) return uri;
  std::string spec = uri.substr(0, hash);
  spec = spec.substr(spec.rfind('/') + 1);
  if (spec == "lv2core") spec = "lv2";
  return spec + ":" + uri.substr(hash + 1);
}

// Each lv2:port of the plug-in's Turtle is one index of 0 to n-1; every symbol is a C identifier
// the plug-in uses once; each control port's declared default lies within its declared range. The
// indices and symbols are read from the Turtle itself, as lilv gives no ports of a plug-in whose
// ports it refuses.
Findings check_ports(const PluginInfo& info) {
  using namespace host::lv2;
  Findings out;
  World& w = world();
  {
    std::lock_guard guard(w.lock);
    LilvNode* port = lilv_new_uri(w.world, LV2_CORE__port);
    LilvNode* index = lilv_new_uri(w.world, LV2_CORE__index);
    LilvNode* symbol = lilv_new_uri(w.world, LV2_CORE__symbol);
    // the one value of `predicate` on `subject`, or null when it has none or several
    const auto single = [&](const LilvNode* subject, const LilvNode* predicate) -> LilvNode* {
      LilvNodes* values = lilv_world_find_nodes(w.world, subject, predicate, nullptr);
      LilvNode* one = values != nullptr && lilv_nodes_size(values) == 1
                          ? lilv_node_duplicate(lilv_nodes_get(values, lilv_nodes_begin(values)))
                          : nullptr;
      lilv_nodes_free(values);
      return one;
    };
    std::map<long long, int> seen;
    std::map<std::string, int> symbols;
    std::size_t described = 0, unindexed = 0;
    if (LilvNodes* ports = lilv_world_find_nodes(w.world, lilv_plugin_get_uri(info.plugin), port, nullptr)) {
      LILV_FOREACH (nodes, it, ports) {
        ++described;
        LilvNode* at = single(lilv_nodes_get(ports, it), index);
        LilvNode* named = single(lilv_nodes_get(ports, it), symbol);
        const std::string where = at != nullptr && lilv_node_is_int(at) ? fmt::format("port {}", lilv_node_as_int(at)) : "a port";
        if (at == nullptr || !lilv_node_is_int(at)) ++unindexed;
        else ++seen[lilv_node_as_int(at)];
        const std::string text = named != nullptr && lilv_node_is_string(named) ? lilv_node_as_string(named) : "";
        if (named == nullptr || !lilv_node_is_string(named)) out.push_back(fmt::format("{}: {} has no single lv2:symbol", info.uri, where));
        else if (!c_identifier(text)) out.push_back(fmt::format("{}: {}'s symbol \"{}\" is not a C identifier", info.uri, where, text));
        else ++symbols[text];
        lilv_node_free(at);
        lilv_node_free(named);
      }
      lilv_nodes_free(ports);
    }
    lilv_node_free(port);
    lilv_node_free(index);
    lilv_node_free(symbol);
    if (unindexed > 0) out.push_back(fmt::format("{}: {} of its ports have no single integer lv2:index", info.uri, unindexed));
    for (const auto& [at, times] : seen) {
      if (times > 1) out.push_back(fmt::format("{}: lv2:index {} is given to {} ports", info.uri, at, times));
      if (at < 0 || static_cast<std::size_t>(at) >= described)
        out.push_back(fmt::format("{}: lv2:index {} lies outside 0 to {}", info.uri, at, described == 0 ? 0 : described - 1));
    }
    for (const auto& [name, times] : symbols)
      if (times > 1) out.push_back(fmt::format("{}: the symbol {} is given to {} ports", info.uri, name, times));
  }
  std::lock_guard guard(w.lock);
  for (const Port& p : info.ports) {
    if (p.kind != PortKind::control) continue;
    const LilvPort* lp = lilv_plugin_get_port_by_index(info.plugin, p.index);
    if (lp == nullptr) continue;
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(info.plugin, lp, &def, &min, &max);
    const auto number = [](const LilvNode* n) { return n != nullptr && (lilv_node_is_float(n) || lilv_node_is_int(n)); };
    const bool all = number(def) && number(min) && number(max);
    // lv2:sampleRate makes the bounds multiples of the rate, not the default: compared at korvel's rate
    const double scale = p.rate_relative ? kRate : 1.0;
    const float lo = number(min) ? static_cast<float>(lilv_node_as_float(min) * scale) : 0.0f;
    const float hi = number(max) ? static_cast<float>(lilv_node_as_float(max) * scale) : 0.0f;
    const std::string at_rate = p.rate_relative ? fmt::format(" (its bounds at {} Hz, by lv2:sampleRate)", kRate) : "";
    if (all && !(lo <= lilv_node_as_float(def) && lilv_node_as_float(def) <= hi))
      out.push_back(fmt::format("{}: port {} has min {:g}, default {:g}, max {:g}{}", info.uri, p.symbol, lo, lilv_node_as_float(def), hi, at_rate));
    else if (!all && number(min) && number(max) && lo > hi)
      out.push_back(fmt::format("{}: port {} has min {:g} above max {:g}{}", info.uri, p.symbol, lo, hi, at_rate));
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
  }
  return out;
}

// Every feature and option the plug-in requires is one korvel provides.
Findings check_features(const PluginInfo& info) {
  const auto known = [](std::span<const std::string_view> list, const std::string& uri) {
    return std::find(list.begin(), list.end(), uri) != list.end();
  };
  Findings out;
  for (const std::string& f : info.required_features)
    if (!known(host::lv2::provided_features(), f)) out.push_back(fmt::format("{} requires the feature {}, which korvel does not provide", info.uri, f));
  for (const std::string& o : info.required_options)
    if (!known(host::lv2::provided_options(), o)) out.push_back(fmt::format("{} requires the option {}, which korvel does not pass", info.uri, o));
  return out;
}

// The binaries of the plug-in's UIs, each with its URI.
std::vector<std::pair<std::string, fs::path>> ui_binaries(const PluginInfo& info) {
  using namespace host::lv2;
  std::vector<std::pair<std::string, fs::path>> out;
  World& w = world();
  std::lock_guard guard(w.lock);
  LilvUIs* uis = lilv_plugin_get_uis(info.plugin);
  if (uis == nullptr) return out;
  LILV_FOREACH (uis, it, uis) {
    const LilvUI* ui = lilv_uis_get(uis, it);
    out.emplace_back(text_of(lilv_ui_get_uri(ui)), path_of(lilv_ui_get_binary_uri(ui)));
  }
  lilv_uis_free(uis);
  return out;
}

// Each UI's binary is an object file that exports lv2ui_descriptor (read from the file, not loaded).
Findings check_uis(const std::vector<std::pair<std::string, fs::path>>& uis) {
  Findings out;
  for (const auto& [uri, binary] : uis) {
    const std::string name = binary.filename().string();
    std::error_code ec;
    if (binary.empty()) {
      out.push_back(fmt::format("the UI {} names no binary (ui:binary)", uri));
      continue;
    }
    if (!fs::is_regular_file(binary, ec)) {
      out.push_back(fmt::format("the binary of the UI {}, {}, is not there", uri, name));
      continue;
    }
    const auto names = platform::exported_names(binary);
    if (!names) out.push_back(fmt::format("the binary of the UI {}, {}, is not an {} file", uri, name, platform::kObjectFormat));
    else if (std::find(names->begin(), names->end(), "lv2ui_descriptor") == names->end())
      out.push_back(fmt::format("the UI {}: {} exports no lv2ui_descriptor", uri, name));
  }
  return out;
}

// A binary that exports more than the descriptor functions: one warning naming the first few.
void note_exports(const fs::path& binary, std::vector<std::string>& warnings) {
  const auto names = platform::exported_names(binary);
  if (!names) return;
  std::vector<std::string> beyond;
  for (const std::string& n : *names)
    if (!among(kDescriptorFunctions, n) && !among(kLinkerNames, n)) beyond.push_back(n);
  if (beyond.empty()) return;
  std::string shown;
  for (std::size_t i = 0; i < beyond.size() && i < 3; ++i) shown += (i > 0 ? ", " : "") + beyond[i];
  if (beyond.size() > 3) shown += fmt::format(" and {} more", beyond.size() - 3);
  warnings.push_back(fmt::format("{} exports {} name{} beyond its descriptor functions ({}): a host looks up only those, "
                                 "and a name it exports besides may clash with another library's",
                                 binary.filename().string(), beyond.size(), beyond.size() == 1 ? "" : "s", shown));
}

// One block of silence on a thread of its own, as run() is the audio thread's; whether it ran and
// its outputs are finite.
Status run_block(host::lv2::Proc& proc, const std::string& when) {
  std::vector<float> in(kFrames, 0.0f), left(kFrames, 0.0f), right(kFrames, 0.0f);
  bool ran = false;
  std::thread audio([&] { ran = proc.process(in, in, left, right, kFrames, {}, host::Transport{}); });
  audio.join();
  if (!ran) return error(fmt::format("run() {} did not run", when));
  const auto finite = [](float v) { return std::isfinite(v); };
  if (!std::all_of(left.begin(), left.end(), finite) || !std::all_of(right.begin(), right.end(), finite))
    return error(fmt::format("run() {} wrote a sample that is not finite", when));
  return {};
}

// Instantiated and cleaned up without activation; activate, run, deactivate; reset (deactivate,
// activate) and run again; made anew at another rate and run. The first step that fails is the finding.
Findings check_lifecycle(const std::shared_ptr<const host::lv2::Bundle>& bundle, const std::string& uri) {
  using namespace host::lv2;
  Findings out;
  {
    auto bare = Instance::create(bundle, uri, kRate);
    if (!bare) return {bare.message()};
    (*bare)->end();
  }
  auto made = Instance::create(bundle, uri, kRate);
  if (!made) return {made.message()};
  Instance& instance = **made;
  Proc proc(instance.core());
  const std::vector<std::pair<std::string, std::function<Status()>>> steps = {
      {"activate", [&] { return instance.activate(); }},
      {"run", [&] { return run_block(proc, "once active"); }},
      {"deactivate", [&] { return instance.deactivate(); }},
      {"activate again", [&] { return instance.activate(); }},
      {"run", [&] { return run_block(proc, "after a reset"); }},
      {"deactivate", [&] { return instance.deactivate(); }},
      {"made anew", [&] { return instance.reinstantiate(kOtherRate); }},
      {"activate", [&] { return instance.activate(); }},
      {"run", [&] { return run_block(proc, "at another rate"); }},
      {"deactivate", [&] { return instance.deactivate(); }},
  };
  for (const auto& [step, call] : steps) {
    if (Status done = call(); !done) {
      out.push_back(fmt::format("{}: {}: {}", uri, step, done.message()));
      break;
    }
  }
  instance.end();
  return out;
}

// The state saved, restored into a new instance and saved again is the same.
Findings check_state(const std::shared_ptr<const host::lv2::Bundle>& bundle, const std::string& uri) {
  using namespace host::lv2;
  auto first = Instance::create(bundle, uri, kRate);
  if (!first) return {first.message()};
  auto saved = (*first)->save();
  if (!saved) return {fmt::format("{}: save: {}", uri, saved.message())};
  auto second = Instance::create(bundle, uri, kRate);
  if (!second) return {second.message()};
  if (Status restored = (*second)->restore(*saved); !restored) return {fmt::format("{}: restore: {}", uri, restored.message())};
  auto again = (*second)->save();
  if (!again) return {fmt::format("{}: save after restore: {}", uri, again.message())};
  if (*again != *saved) return {fmt::format("{}: the state saved after a restore differs from the state restored", uri)};
  return {};
}

// Each preset (pset:Preset) the bundle gives the plug-in loads through lilv into a new instance,
// which then runs cleanly: activate, a block, deactivate. Every preset that fails is a finding.
Findings check_presets(const std::shared_ptr<const host::lv2::Bundle>& bundle, const PluginInfo& info) {
  using namespace host::lv2;
  Findings out;
  for (const Preset& preset : presets_of(info)) {
    const std::string name = preset.label.empty() ? preset.uri : fmt::format("\"{}\"", preset.label);
    auto made = Instance::create(bundle, info.uri, kRate);
    if (!made) return {made.message()};
    Instance& instance = **made;
    Proc proc(instance.core());
    Status ran = instance.load_preset(preset.uri);
    if (!ran) ran = error(fmt::format("it would not load: {}", ran.message()));
    if (ran) ran = instance.activate();
    if (ran) ran = run_block(proc, "with it loaded");
    if (ran) ran = instance.deactivate();
    if (!ran) out.push_back(fmt::format("the preset {}: {}", name, ran.message()));
    instance.end();
  }
  return out;
}

}  // namespace

Outcome lv2_checks(const fs::path& bundle, const std::string& uri) {
  Outcome o;
  o.engine = "builtin";
  const auto loaded = host::lv2::load(bundle);
  if (!loaded) {
    o.checks.push_back({"bundle", false, loaded.message()});
    return o;
  }
  const auto& plugins = (*loaded)->plugins;
  Findings unsound;
  for (const PluginInfo& p : plugins)
    if (!p.unsound.empty()) unsound.push_back(p.unsound);
  o.checks.push_back(part("bundle", unsound,
                          fmt::format("{} plug-in{}, each listed by its binary", plugins.size(), plugins.size() == 1 ? "" : "s")));
  const auto found = std::find_if(plugins.begin(), plugins.end(),
                                  [&](const PluginInfo& p) { return uri.empty() || p.uri == uri; });
  if (found == plugins.end()) {
    o.checks.push_back({"plug-in", false, fmt::format("{} describes no plug-in {}", bundle.string(), uri)});
    return o;
  }
  const PluginInfo& info = *found;
  if (!info.unsound.empty()) return o;  // its binary cannot give it
  o.checks.push_back(part("ports", check_ports(info),
                          fmt::format("{} ports, indexed 0 to {}, symbols unique, defaults within range", info.ports.size(),
                                      info.ports.empty() ? 0 : info.ports.size() - 1)));
  const Findings features = check_features(info);
  std::string required;
  for (const std::string& f : info.required_features) required += (required.empty() ? "" : ", ") + short_uri(f);
  o.checks.push_back(part("features", features,
                          required.empty() ? "it requires no feature" : fmt::format("korvel provides what it requires: {}", required)));
  const auto uis = ui_binaries(info);
  o.checks.push_back(part("ui", check_uis(uis),
                          uis.empty() ? "no UI" : fmt::format("{} UI{}, each binary exporting lv2ui_descriptor", uis.size(),
                                                                 uis.size() == 1 ? "" : "s")));
  std::set<fs::path> binaries = {info.binary};
  for (const auto& ui : uis) binaries.insert(ui.second);
  for (const fs::path& binary : binaries) note_exports(binary, o.warnings);
  if (!features.empty()) return o;  // it cannot be made
  o.checks.push_back(part("state", check_state(*loaded, info.uri), "save -> restore -> save gives the same state"));
  o.checks.push_back(part("lifecycle", check_lifecycle(*loaded, info.uri),
                          "made and cleaned up; activate, run, deactivate; reset and run; made anew at another rate"));
  const std::size_t presets = host::lv2::presets_of(info).size();
  o.checks.push_back(part("presets", check_presets(*loaded, info),
                          presets == 0 ? std::string("no presets: the bundle gives none for it")
                                       : fmt::format("{} preset{}, each loaded into a new instance that then ran cleanly", presets,
                                                     presets == 1 ? "" : "s")));
  return o;
}

}  // namespace korvel::format
