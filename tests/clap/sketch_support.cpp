#include "clap/sketch_support.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace korvel::host::sketch {
using namespace ::korvel::host::clap;

namespace {

Script g_script;
const clap::Host* g_host = nullptr;

void note(std::string call) { g_script.calls.push_back(std::move(call)); }

bool is_api_supported(const clap::Plugin*, const char* api, bool floating) {
  note(fmt::format("gui.is_api_supported {} {}", api, floating ? "floating" : "embedded"));
  return g_script.x11 && std::strcmp(api, clap::kWindowApiX11) == 0 && !floating;
}
bool preferred(const clap::Plugin*, const char**, bool*) { return false; }
bool create(const clap::Plugin*, const char* api, bool floating) {
  note(fmt::format("gui.create {} {}", api, floating ? "floating" : "embedded"));
  return !g_script.refuse_create;
}
void destroy(const clap::Plugin*) { note("gui.destroy"); }
bool set_scale(const clap::Plugin*, double scale) {
  note(fmt::format("gui.set_scale {}", scale));
  return false;
}
bool get_size(const clap::Plugin*, std::uint32_t* w, std::uint32_t* h) {
  note("gui.get_size");
  *w = g_script.width;
  *h = g_script.height;
  return true;
}
bool can_resize(const clap::Plugin*) {
  note("gui.can_resize");
  return g_script.resizable;
}
bool hints(const clap::Plugin*, clap::GuiResizeHints*) { return false; }
bool adjust(const clap::Plugin*, std::uint32_t* w, std::uint32_t* h) {
  note(fmt::format("gui.adjust_size {}x{}", *w, *h));
  const std::uint32_t snap = g_script.snap;
  if (snap == 0) return false;
  *w = std::max(snap, (*w + snap / 2) / snap * snap);
  *h = std::max(snap, (*h + snap / 2) / snap * snap);
  return true;
}
bool set_size(const clap::Plugin*, std::uint32_t w, std::uint32_t h) {
  note(fmt::format("gui.set_size {}x{}", w, h));
  return g_script.resizable;
}
bool set_parent(const clap::Plugin*, const clap::Window* window) {
  note(fmt::format("gui.set_parent {}", window->api));
  g_script.parent = window->x11;
  if (g_script.refuse_parent) return false;
  if (g_script.resize_in_parent_w > 0) {
    const auto* gui = static_cast<const clap::HostGui*>(g_host->get_extension(g_host, clap::kExtGui));
    g_script.resize_taken = gui->request_resize(g_host, g_script.resize_in_parent_w, g_script.resize_in_parent_h);
  }
  return true;
}
bool set_transient(const clap::Plugin*, const clap::Window*) { return false; }
void suggest_title(const clap::Plugin*, const char*) {}
bool show(const clap::Plugin*) {
  note("gui.show");
  return true;
}
bool hide(const clap::Plugin*) {
  note("gui.hide");
  return true;
}
const clap::PluginGui kGui{is_api_supported, preferred, create,   destroy,       set_scale, get_size, can_resize, hints,
                           adjust,           set_size,  set_parent, set_transient, suggest_title, show, hide};

// Each chunk of the save is that many bytes of one letter, 'a' for the first.
bool save(const clap::Plugin*, const clap::OStream* stream) {
  char letter = 'a';
  for (std::uint64_t size : g_script.chunks) {
    const std::string bytes(size, letter++);
    g_script.answers.push_back(stream->write(stream, bytes.data(), size));
  }
  return true;
}
bool load(const clap::Plugin*, const clap::IStream* stream) {
  for (std::uint64_t size : g_script.chunks) {
    std::string bytes(size, '\0');
    g_script.answers.push_back(stream->read(stream, bytes.data(), size));
  }
  return true;
}
const clap::PluginState kState{save, load};

bool hard_realtime(const clap::Plugin*) { return false; }
bool render_set(const clap::Plugin*, clap::RenderMode mode) {
  note(mode == clap::kRenderOffline ? "render.set offline" : "render.set realtime");
  return true;
}
const clap::PluginRender kRender{hard_realtime, render_set};

// One stereo main port each way.
std::uint32_t port_count(const clap::Plugin*, bool) { return 1; }
bool port_get(const clap::Plugin*, std::uint32_t index, bool, clap::AudioPortInfo* info) {
  if (index != 0) return false;
  *info = {};
  info->flags = clap::kAudioPortIsMain;
  info->channel_count = 2;
  info->in_place_pair = clap::kInvalidId;
  return true;
}
const clap::PluginAudioPorts kPorts{port_count, port_get};

bool init(const clap::Plugin*) { return true; }
void destroy_plugin(const clap::Plugin* plugin) { delete plugin; }
bool activate(const clap::Plugin*, double rate, std::uint32_t, std::uint32_t) {
  note(fmt::format("activate {}", rate));
  return true;
}
void deactivate(const clap::Plugin*) { note("deactivate"); }
bool start(const clap::Plugin*) { return true; }
void nothing(const clap::Plugin*) {}
clap::ProcessStatus process(const clap::Plugin*, const clap::Process*) { return clap::kProcessContinue; }  // writes nothing
const void* extension(const clap::Plugin*, const char* id) {
  if (g_script.gui && std::strcmp(id, clap::kExtGui) == 0) return &kGui;
  if (g_script.render && std::strcmp(id, clap::kExtRender) == 0) return &kRender;
  if (g_script.state && std::strcmp(id, clap::kExtState) == 0) return &kState;
  if (std::strcmp(id, clap::kExtAudioPorts) == 0) return &kPorts;
  return nullptr;
}

const char* const kFeatures[] = {clap::kFeatureAudioEffect, nullptr};
const clap::PluginDescriptor kSketch = {clap::kVersion, "dev.korvel.sketch", "Sketch", "korvel", "", "", "", "1.0", "",
                                        kFeatures};

const clap::Plugin* make(const clap::PluginFactory*, const clap::Host* host, const char*) {
  g_host = host;
  return new clap::Plugin{&kSketch, nullptr, init,    destroy_plugin, activate, deactivate,
                          start,    nothing, nothing, process,        extension, nothing};
}
std::uint32_t count(const clap::PluginFactory*) { return 1; }
const clap::PluginDescriptor* descriptor(const clap::PluginFactory*, std::uint32_t) { return &kSketch; }
const clap::PluginFactory kFactory = {count, descriptor, make};

}  // namespace

Script& script() { return g_script; }
Script& fresh() {
  g_script = {};
  return g_script;
}
const clap::Host* host() { return g_host; }

std::shared_ptr<const ClapModule> module() {
  auto made = std::make_shared<ClapModule>();
  made->path = "Sketch.clap";
  made->factory = &kFactory;
  made->plugins.push_back(ClapPluginInfo{"dev.korvel.sketch", "Sketch", "korvel", "1.0", "", {"audio-effect"}});
  return made;
}

}  // namespace korvel::host::sketch
