#include "host/clap/conformance.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "host/callback_threads.h"
#include "host/clap/instance.h"
#include "host/clap/proc.h"
#include "host/clap/rules.h"

namespace korvel::host::clap {

namespace {

constexpr double kRate = 48000;
constexpr std::uint32_t kFrames = 256;

constexpr const char* kMainCategories[] = {clap::kFeatureInstrument, clap::kFeatureAudioEffect,
                                           clap::kFeatureNoteEffect, clap::kFeatureNoteDetector,
                                           clap::kFeatureAnalyzer};

using Findings = std::vector<std::string>;

void check_descriptor(const ClapModule& module, const ClapPluginInfo& info, Findings& out) {
  // CLAP's feature list names its main categories and asks a plug-in for at least one of them; a
  // note-effect that is also an analyzer (a MIDI logger) names two, as it may.
  const auto is_main = [](const std::string& feature) {
    return std::find(std::begin(kMainCategories), std::end(kMainCategories), feature) != std::end(kMainCategories);
  };
  if (std::none_of(info.features.begin(), info.features.end(), is_main))
    out.push_back(fmt::format("{}: its features name no main category (instrument, audio-effect, note-effect, "
                              "note-detector or analyzer)",
                              info.id));

  // The loader refuses a factory that lists an id twice; asked again, it must still list each once.
  const clap::PluginFactory* factory = module.factory;
  if (factory == nullptr || factory->get_plugin_count == nullptr || factory->get_plugin_descriptor == nullptr) return;
  std::map<std::string, int> seen;
  const std::uint32_t count = factory->get_plugin_count(factory);
  for (std::uint32_t i = 0; i < count; ++i) {
    const clap::PluginDescriptor* d = factory->get_plugin_descriptor(factory, i);
    if (d != nullptr && d->id != nullptr) ++seen[d->id];
  }
  for (const auto& [listed, times] : seen)
    if (times > 1) out.push_back(fmt::format("{}: the plug-in id {} is listed {} times", module.path.string(), listed, times));
}

std::vector<clap::Id> ids_of(const std::vector<ClapParam>& params) {
  std::vector<clap::Id> ids;
  for (const ClapParam& p : params) ids.push_back(p.id);
  return ids;
}

void check_params(ClapInstance& instance, ClapInstance& fresh, Findings& out) {
  const std::vector<ClapParam> params = instance.parameters();
  const std::vector<clap::Id> ids = ids_of(params);
  std::set<clap::Id> unique;
  for (clap::Id id : ids)
    if (!unique.insert(id).second) out.push_back(fmt::format("{}: parameter id {} is listed twice", instance.name(), id));
  if (ids_of(instance.parameters()) != ids)
    out.push_back(fmt::format("{}: its parameter ids changed between two readings", instance.name()));
  if (ids_of(fresh.parameters()) != ids)
    out.push_back(fmt::format("{}: a new instance lists other parameter ids", instance.name()));

  for (const ClapParam& p : params) {
    if (!(p.min <= p.default_value && p.default_value <= p.max)) {
      out.push_back(fmt::format("{}: parameter {} ({}) has min {}, default {}, max {}", instance.name(), p.id, p.name,
                                p.min, p.default_value, p.max));
      continue;
    }
    for (double value : {p.min, p.default_value, p.max}) {
      auto text = instance.text(p.id, value);
      if (!text) break;  // a parameter without texts has nothing to round-trip
      // text_to_value may refuse a text (the format does not ask every text to read back); one
      // that reads must read back to the same text.
      auto back = instance.value_of(p.id, *text);
      if (!back) break;
      auto again = instance.text(p.id, *back);
      if (!again || *again != *text) {
        out.push_back(fmt::format("{}: parameter {} ({}): {} reads as \"{}\", which reads back as {}, shown as \"{}\"",
                                  instance.name(), p.id, p.name, value, *text, *back, again ? *again : ""));
        break;
      }
    }
  }
}

void check_state(ClapInstance& instance, ClapInstance& fresh, Findings& out) {
  // Away from the defaults first, so that a load that reads nothing shows.
  for (const ClapParam& p : instance.params())
    if (p.automatable()) instance.set_normalized(p.id, 0.75);
  (void)instance.flush();
  auto saved = instance.save();
  if (!saved) return;  // keeps no state
  const auto defaults = fresh.save();
  if (auto loaded = fresh.load(*saved); !loaded) {
    out.push_back(fmt::format("{}: a state it saved does not load: {}", instance.name(), loaded.message()));
    return;
  }
  auto again = fresh.save();
  if (!again) out.push_back(fmt::format("{}: after a load, {}", instance.name(), again.message()));
  else if (*again != *saved)
    out.push_back(fmt::format("{}: a state saved, loaded and saved again is {} bytes, then {} bytes, not the same",
                              instance.name(), saved->size(), again->size()));
  // A state loaded while active, as a host may load one (the fresh instance's defaults over the
  // state it took): a latency that changes with it, or in the on_main_thread after it, asks for a
  // restart. The instance notes a breach, read with the lifecycle.
  if (auto active = fresh.activate(kRate, kFrames); active && defaults) {
    (void)fresh.load(*defaults);
    (void)fresh.serve();
  }
  if (fresh.state() == ClapState::activated) (void)fresh.deactivate();
}

// The lifecycle orders the format allows, each from deactivated back to deactivated: the
// audio thread's steps in capitals run on an audio thread of their own.
constexpr const char* kOrders[][8] = {
    {"activate", "deactivate"},
    {"activate", "deactivate", "activate", "deactivate"},
    {"activate", "reset", "deactivate"},
    {"activate", "START", "PROCESS", "STOP", "deactivate"},
    {"activate", "START", "PROCESS", "RESET", "PROCESS", "STOP", "deactivate"},
    {"activate", "START", "STOP", "START", "PROCESS", "STOP", "deactivate"},
    {"activate", "START", "PROCESS", "STOP", "reset", "deactivate"},
};

template <class Work>
void on_audio_thread(Work work) {
  std::thread audio(work);
  audio.join();
}

void check_lifecycle(ClapInstance& instance, Findings& out) {
  for (const auto& order : kOrders) {
    std::vector<std::string> done;
    std::unique_ptr<ClapProc> proc;
    Status failed;
    for (const char* step : order) {
      if (step == nullptr) break;
      const std::string name(step);
      if (name == "activate") {
        auto made = instance.activate(kRate, kFrames);
        if (made) proc = std::move(*made);
        else failed = error(made.message());
      } else if (name == "deactivate") {
        failed = instance.deactivate();
      } else if (name == "reset") {
        failed = proc != nullptr ? proc->reset() : error("reset without activate");
      } else {
        on_audio_thread([&] {
          std::vector<float> in(kFrames, 0.0f), out_l(kFrames), out_r(kFrames);
          if (name == "START") failed = proc->start();
          else if (name == "STOP") failed = proc->stop();
          else if (name == "RESET") failed = proc->reset();
          else if (!proc->process(in, in, out_l, out_r, kFrames, {}, {}))
            failed = error(fmt::format("{}: process answered an error", instance.name()));
        });
      }
      std::string shown = name;
      std::transform(shown.begin(), shown.end(), shown.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
      if (!failed) {
        out.push_back(fmt::format("{} after {}: {}", shown, done.empty() ? "nothing" : fmt::format("{}", fmt::join(done, ", ")),
                                  failed.message()));
        break;
      }
      done.push_back(shown);
    }
    // Whatever went wrong, back to deactivated for the next order.
    if (proc != nullptr && instance.state() == ClapState::processing) on_audio_thread([&] { (void)proc->stop(); });
    if (instance.state() == ClapState::activated) (void)instance.deactivate();
    if (instance.state() != ClapState::initialised) return;
  }
}

void check_threads(Findings& out) {
  const CallbackTally tally = audio_thread_callbacks();
  for (const AudioThreadCall& call : tally.first) {
    out.push_back(call.site.empty() ? fmt::format("{} called on {}", call.callback, thread_text(call.thread))
                                    : fmt::format("{} called on {} from {}", call.callback, thread_text(call.thread), call.site));
  }
  if (tally.count > tally.first.size())
    out.push_back(fmt::format("{} more host calls from a thread the format forbids", tally.count - tally.first.size()));
}

}  // namespace

std::vector<ConformanceCheck> clap_conformance_checks(const std::shared_ptr<const ClapModule>& module,
                                                      const std::string& id) {
  std::vector<ConformanceCheck> checks;
  const auto part = [&](const char* name, const char* confirms) -> Findings& {
    return checks.emplace_back(ConformanceCheck{name, confirms, {}}).findings;
  };
  constexpr const char* kDescriptor = "id, name and a main category among the features";
  const auto listed = std::find_if(module->plugins.begin(), module->plugins.end(),
                                   [&](const ClapPluginInfo& p) { return p.id == id; });
  if (listed == module->plugins.end()) {
    part("descriptor", kDescriptor).push_back(fmt::format("{} has no plug-in {}", module->path.string(), id));
    return checks;
  }
  if (holds(ClapRule::descriptor, declared_version(module->version, listed->clap_version)))
    check_descriptor(*module, *listed, part("descriptor", kDescriptor));

  forget_callbacks();
  auto instance = ClapInstance::create(module, id);
  if (!instance) {
    part("instance", "made").push_back(instance.message());
    forget_callbacks();
    return checks;
  }
  auto fresh = ClapInstance::create(module, id);
  if (!fresh) {
    part("instance", "made").push_back(fresh.message());
    forget_callbacks();
    return checks;
  }
  // Each part is a rule of the format, checked for the versions it holds for (rules.h).
  const clap::Version version = (*instance)->host().version();
  if (holds(ClapRule::parameters, version))
    check_params(**instance, **fresh, part("parameters", "ids unique and stable, min <= default <= max, texts read back"));
  if (holds(ClapRule::state, version))
    check_state(**instance, **fresh, part("state", "saved, loaded and saved again: the same bytes"));
  if (holds(ClapRule::lifecycle, version)) {
    Findings& lifecycle =
        part("lifecycle", "activate, start, process, stop, reset and deactivate in every allowed order");
    check_lifecycle(**instance, lifecycle);
    for (const ClapInstance* made : {instance->get(), fresh->get()})
      lifecycle.insert(lifecycle.end(), made->breaches().begin(), made->breaches().end());
  }
  (*instance)->end();
  (*fresh)->end();
  if (holds(ClapRule::threads, version)) check_threads(part("threads", "every host call on a thread the format allows"));
  forget_callbacks();
  return checks;
}

std::vector<std::string> clap_conformance(const std::shared_ptr<const ClapModule>& module, const std::string& id) {
  Findings out;
  for (ConformanceCheck& check : clap_conformance_checks(module, id))
    for (std::string& finding : check.findings) out.push_back(std::move(finding));
  return out;
}

}  // namespace korvel::host::clap
