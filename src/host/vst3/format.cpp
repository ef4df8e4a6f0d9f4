// VST3 as korvel hosts it on Linux: a bundle folder holding its code for this system.
#include <array>

#include "host/format.h"

namespace korvel::host::vst3 {

namespace {
constexpr std::array<std::string_view, 2> kOtherTargets = {"vst3-macos", "vst3-windows"};
// The user's folder, then the system's, as VST3's plug-in locations for Linux list them; VST3 names no
// variable for more.
constexpr std::array<std::string_view, 3> kInstallFolders = {"~/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3"};
}

extern const Format kFormat;
constinit const Format kFormat = {
    .id = "vst3",
    .target = "vst3-linux",
    .display = "VST3",
    .extension = ".vst3",
    .noun = "a .vst3 bundle",
    .plural = ".vst3 bundles",
    .expected = "a .vst3 bundle (a folder holding Contents/x86_64-linux/<name>.so)",
    .latency_protocol = "restartComponent with kLatencyChanged",
    .folder_only = true,
    .marker = "",
    .bare_name = true,
    .other_targets = kOtherTargets,
    .can = {.state_in_pieces = false,
            .state_streams = true,
            .controller_apart = true,
            .value_text = true,
            .editors = true,
            .plates = true,
            .portal = true,
            .offset_changes = true,
            .ramped_points = true,
            .click_free_bypass = false,
            .call_rate_controls = false},
    .installed = {.variable = "", .variable_alone = false, .folders = kInstallFolders},
};

}  // namespace korvel::host::vst3
