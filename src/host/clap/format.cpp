// CLAP as korvel hosts it: a `.clap` that is its shared object, or a folder of that name holding it.
#include <array>

#include "host/format.h"

namespace korvel::host::clap {

namespace {
constexpr std::array<std::string_view, 2> kOtherTargets = {"clap-windows", "clap-macos"};
// The folders CLAP's entry header names for Linux, after those of CLAP_PATH, separated by ':'.
constexpr std::array<std::string_view, 2> kInstallFolders = {"~/.clap", "/usr/lib/clap"};
}

extern const Format kFormat;
constinit const Format kFormat = {
    .id = "clap",
    .target = "clap-linux",
    .display = "CLAP",
    .extension = ".clap",
    .noun = "a .clap plug-in",
    .plural = ".clap plug-ins",
    .expected = "a .clap plug-in",
    .latency_protocol = "latency.changed while it is activated, or request_restart while it is active",
    .folder_only = false,
    .marker = "",
    .bare_name = false,
    .other_targets = kOtherTargets,
    .can = {.state_in_pieces = true,
            .state_streams = true,
            .controller_apart = false,
            .value_text = true,
            .editors = true,
            .plates = false,
            .portal = false,
            .offset_changes = true,
            .ramped_points = false,
            .click_free_bypass = false,
            .call_rate_controls = false},
    .installed = {.variable = "CLAP_PATH", .variable_alone = false, .folders = kInstallFolders},
};

}  // namespace korvel::host::clap
