// LV2 as korvel hosts it: a bundle, a folder holding manifest.ttl and the Turtle and binaries it names
// (`<name>.lv2`, or named otherwise), which may describe several plug-ins, each named by its URI.
#include <array>

#include "host/format.h"

namespace korvel::host::lv2 {

namespace {
constexpr std::array<std::string_view, 2> kOtherTargets = {"lv2-windows", "lv2-macos"};
// LV2_PATH, separated by ':', when it is set; else the user's folder and the system's.
constexpr std::array<std::string_view, 3> kInstallFolders = {"~/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2"};
}

extern const Format kFormat;
constinit const Format kFormat = {
    .id = "lv2",
    .target = "lv2-linux",
    .display = "LV2",
    .extension = ".lv2",
    .noun = "a .lv2 bundle",
    .plural = ".lv2 bundles",
    .expected = "a .lv2 bundle (a folder holding manifest.ttl)",
    .latency_protocol = "its lv2:reportsLatency port",
    .folder_only = true,
    // lilv finds a bundle by its manifest.ttl: LV2 asks no ".lv2" of its name (setBfree installs b_synth/)
    .marker = "manifest.ttl",
    .bare_name = false,
    .other_targets = kOtherTargets,
    .can = {.state_in_pieces = false,
            .state_streams = false,
            .controller_apart = false,
            .value_text = false,
            .editors = true,
            .plates = false,
            .portal = false,
            .offset_changes = false,
            .ramped_points = false,
            .click_free_bypass = true,
            // lv2core: a control port's value is "fixed and valid for the duration of the call to
            // run(). Thus the control rate is determined by the block size"
            .call_rate_controls = true},
    .installed = {.variable = "LV2_PATH", .variable_alone = true, .folders = kInstallFolders},
};

}  // namespace korvel::host::lv2
