/*
 * Makes plug-ins, bundles and audio blocks for tests. A test takes an existing bundle, or
 * assembles Turtle with describe and control_port and has bundle write it to disk. make then loads
 * the path, and block drives the processor the test starts. Failed loads and lookups are recorded
 * without ending the test, so callers check what they get back.
 */
#include "lv2/lv2_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace korvel::host::lv2::testing {

std::filesystem::path fixture(const std::string& name) { return std::filesystem::path(KORVEL_FIXTURES) / name; }
std::filesystem::path example(const std::string& name) { return std::filesystem::path("/usr/lib/lv2") / name; }

std::unique_ptr<Plugin> make(const std::filesystem::path& path, const std::string& uri) {
  auto module = load_bundle(path);
  EXPECT_TRUE(module.ok()) << module.message();
  if (!module) return nullptr;
  auto plugin = (*module)->create(uri);
  EXPECT_TRUE(plugin.ok()) << plugin.message();
  if (!plugin) return nullptr;
  return std::move(*plugin);
}

float Out::peak() const {
  float p = 0;
  // std::max(p, NaN) gives p, so a NaN sample does not show in the peak.
  for (float x : left) p = std::max(p, std::fabs(x));
  for (float x : right) p = std::max(p, std::fabs(x));
  return p;
}

Out block(Processor& processor, std::size_t frames, float level, std::vector<MidiEvent> events, std::vector<Point> points) {
  const std::vector<float> in(frames, level);
  // Filled with 7, not 0, so samples the processor leaves unwritten cannot pass for silence.
  Out out{std::vector<float>(frames, 7.0f), std::vector<float>(frames, 7.0f)};
  out.accepted = processor.process_points(in, in, out.left, out.right, frames, events, Transport{}, points);
  return out;
}

std::string describe(const std::string& uri, const std::string& binary, const std::string& extra, const std::string& ports) {
  // Only lv2: is declared here; a caller using other prefixes puts their @prefix lines in front.
  return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         "<" + uri + "> a lv2:Plugin ; lv2:binary <" + binary + "> " + extra + " ;\n"
         "  <http://usefulinc.com/ns/doap#name> \"Fault\" ;\n"
         "  lv2:port " + ports + " .\n";
}

std::string control_port(bool input, int index, const std::string& symbol, const std::string& name, const std::string& more) {
  // The leading comma continues the lv2:port list, so another port must come before it.
  return " ,\n  [ a lv2:ControlPort , " + std::string(input ? "lv2:InputPort" : "lv2:OutputPort") + " ; lv2:index " +
         std::to_string(index) + " ; lv2:symbol \"" + symbol + "\" ; lv2:name \"" + name + "\" " + more + " ]";
}

std::filesystem::path bundle(const std::filesystem::path& dir, const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& files, bool faults) {
  const std::filesystem::path path = dir / name;
  std::filesystem::create_directories(path);
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // anything loads it.
  for (const auto& [file, text] : files) std::ofstream(path / file) << text;
  // copy_file throws if the target exists, so each bundle needs a fresh name under dir.
  if (faults) std::filesystem::copy_file(std::filesystem::path(KORVEL_LV2_FAULTS) / "Faults.so", path / "Faults.so");
  return path;
}

ParamInfo param(Plugin& plugin, const std::string& title) {
  // The copy is a snapshot: ask again after a block or a set to see the new value.
  for (const ParamInfo& p : plugin.parameters())
    if (p.title == title) return p;
  ADD_FAILURE() << "no parameter " << title;
  return {};
}

}  // namespace korvel::host::lv2::testing

// eg-metro never frees the click it makes in instantiate: its leak, not korvel's. What Gtk, its fonts,
// GLib and the accessibility bus Gtk 3 reaches over D-Bus keep for the life of the process once a Gtk
// UI started them is theirs.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by name and drops a leak when a pattern matches part of a
  // module or function name in its stack.
  return "leak:eg-metro.lv2/metro.so\nleak:libgtk-x11-2.0.so\nleak:libgdk-x11-2.0.so\nleak:libgtk-3.so\n"
         "leak:libgdk-3.so\nleak:libfontconfig.so\nleak:libpango\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
         "leak:libdbus-1.so\nleak:libatk\n";
}
