#include "faulty/mode.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvel::plugins::faulty {

namespace {

struct Named {
    const char* name;
    Kind kind;
};

constexpr Named kNames[] = {
    {"crash-load", Kind::crash_load}, {"crash-create", Kind::crash_create},
    {"hang", Kind::hang},             {"nan", Kind::nan},
    {"noise", Kind::noise},           {"dc", Kind::dc},
    {"state-loss", Kind::state_loss}, {"refuse", Kind::refuse},
    {"denormal", Kind::denormal},     {"mono", Kind::mono},
    {"sidechain", Kind::sidechain},   {"no-controller", Kind::no_controller},
    {"leak-editor", Kind::leak_editor}, {"blank-editor", Kind::blank_editor},
    {"no-editor", Kind::no_editor},   {"resize-editor", Kind::resize_editor},
    {"late-editor", Kind::late_editor}, {"slow-editor", Kind::slow_editor},
    {"read-only-param", Kind::read_only_param},
    {"alloc-in-process", Kind::alloc_in_process}, {"lock-in-process", Kind::lock_in_process},
    {"sleep-in-process", Kind::sleep_in_process}, {"file-in-process", Kind::file_in_process},
    {"short-read", Kind::short_read},   {"fixed-block", Kind::fixed_block},
    {"stale-rate", Kind::stale_rate},   {"racy-state", Kind::racy_state},
    {"restart-in-process", Kind::restart_in_process}, {"refuse-layouts", Kind::refuse_layouts},
    {"whole-reads", Kind::whole_reads}, {"crash-bad-state", Kind::crash_bad_state},
    {"nan-after-bad-state", Kind::nan_after_bad_state}, {"half-way-state", Kind::half_way_state},
    {"no-params", Kind::no_params},     {"midi-only", Kind::midi_only},
    {"refuse-parent", Kind::refuse_parent},
    {"adds-into-output", Kind::adds_into_output},
    {"latency-short", Kind::latency_short},     {"tail-short", Kind::tail_short},
    {"blows-up-at-384k", Kind::blows_up_at_384k}, {"refuses-384k", Kind::refuses_384k},
    {"latency-by-trim", Kind::latency_by_trim},
    {"bypass-undelayed", Kind::bypass_undelayed}, {"bypass-clicks", Kind::bypass_clicks},
    {"silence-flag-on-loud", Kind::silence_flag_on_loud},
    {"changes-at-block-start", Kind::changes_at_block_start},
};

constexpr const char* kBurnPrefix = "burn=";
constexpr double kMaxBurnPercent = 1000.0;

bool parse_percent(const char* text, double& out) {
    if (*text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if ((*p < '0' || *p > '9') && *p != '.') return false;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == nullptr || *end != '\0' || !std::isfinite(value)) return false;
    if (value < 0.0 || value > kMaxBurnPercent) return false;
    out = value;
    return true;
}

}  // namespace

Mode parse_mode(const char* text) {
    Mode mode;
    if (text == nullptr || *text == '\0') return mode;
    for (const Named& n : kNames) {
        if (std::strcmp(text, n.name) == 0) {
            mode.kind = n.kind;
            return mode;
        }
    }
    const std::size_t prefix = std::strlen(kBurnPrefix);
    if (std::strncmp(text, kBurnPrefix, prefix) == 0 && parse_percent(text + prefix, mode.burn_percent)) {
        mode.kind = Kind::burn;
        return mode;
    }
    mode.known = false;
    return mode;
}

Mode mode_from_environment() {
    const char* text = std::getenv("FAULTY_MODE");
    Mode mode = parse_mode(text);
    static std::atomic<bool> warned{false};
    if (!mode.known && !warned.exchange(true)) {
        std::fprintf(stderr,
                     "Faulty: FAULTY_MODE=\"%s\" names no mode; it plays as a plain pass-through\n",
                     text);
    }
    return mode;
}

}  // namespace korvel::plugins::faulty
