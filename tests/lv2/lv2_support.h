// What the LV2 tests share: the bundles they load, and one block through a processor.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/lv2/adapter.h"
#include "host/plugin.h"

namespace korvel::host::lv2::testing {

inline constexpr const char* kGainUri = "https://korvel.dev/plugins/gain";
inline constexpr const char* kSynthUri = "https://korvel.dev/plugins/synth";
inline constexpr const char* kAmpUri = "http://lv2plug.in/plugins/eg-amp";
inline constexpr const char* kMidigateUri = "http://lv2plug.in/plugins/eg-midigate";

std::filesystem::path fixture(const std::string& name);  // build/fixtures/<name>
std::filesystem::path example(const std::string& name);  // /usr/lib/lv2/<name>

// The plug-in `uri` of the bundle at `path`, made; a test failure when it is not.
std::unique_ptr<Plugin> make(const std::filesystem::path& path, const std::string& uri);

// One block's output.
struct Out {
  std::vector<float> left, right;
  bool accepted = false;
  float peak() const;
};

// `frames` samples of `level` (a constant) in both inputs, with `events` and `points`.
Out block(Processor& processor, std::size_t frames, float level, std::vector<MidiEvent> events = {},
          std::vector<Point> points = {});

// The parameter titled `title`; a test failure when there is none.
ParamInfo param(Plugin& plugin, const std::string& title);

}  // namespace korvel::host::lv2::testing
