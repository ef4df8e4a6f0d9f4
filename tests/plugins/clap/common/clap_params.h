// The VST3 test plug-ins' parameter table as CLAP sees it.
#pragma once

#include "common/params.h"
#include "host/clap/clap.h"

namespace korvel::plugins {

// CLAP's flags for a VST3 parameter: automatable, read-only, hidden, stepped (a step count)
// and enum (a list).
inline clap::uint32_t clap_flags_of(const ParamSpec& spec) {
    using PI = vst3::ParameterInfo;
    clap::uint32_t flags = 0;
    if (spec.flags & PI::kCanAutomate) flags |= clap::kParamIsAutomatable;
    if (spec.flags & PI::kIsReadOnly) flags |= clap::kParamIsReadonly;
    if (spec.flags & PI::kIsHidden) flags |= clap::kParamIsHidden;
    if (spec.step_count > 0) flags |= clap::kParamIsStepped;
    if (spec.flags & PI::kIsList) flags |= clap::kParamIsEnum;
    return flags;
}

}  // namespace korvel::plugins
