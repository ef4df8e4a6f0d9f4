// The rules korvel holds a CLAP plug-in to, each with the versions of the format it holds for. A
// plug-in is judged by the version it declares: the older of its entry's and its descriptor's
// `clap_version`, so that a call either declaration's headers allow is never held against it.
#pragma once

#include <cstdint>
#include <string>

#include "host/clap/base.h"

namespace korvel::host::clap {

enum class ClapRule : std::uint8_t {
  descriptor,           // an id, a name and a main category among the features
  parameters,           // ids unique and stable, min <= default <= max, texts that read back
  state,                // a saved state loads, and saves again the same
  lifecycle,            // activate, start, process, stop, reset and deactivate in the allowed orders
  threads,              // each host function on the threads its annotation names
  latency_deactivated,  // clap.latency.changed: [main-thread], the latency changing only while deactivated
  latency_activating,   // clap.latency.changed: [main-thread & being-activated]
  latency_restart,      // a latency that changes while active comes with request_restart
};

struct ClapRuleSpan {
  clap::Version since;
  clap::Version until;  // the first version it no longer holds for; {0, 0, 0}: still holds
  const char* says;     // "only while deactivated or being activated"
};

const ClapRuleSpan& clap_rule(ClapRule rule);
// Whether the rule holds for a plug-in that declares `declared`.
bool holds(ClapRule rule, clap::Version declared);

// "1.2.0".
std::string version_text(const clap::Version& version);
// a < b.
bool older(const clap::Version& a, const clap::Version& b);
// The version a plug-in is held to: the older of its entry's and its descriptor's.
clap::Version declared_version(const clap::Version& entry, const clap::Version& descriptor);

}  // namespace korvel::host::clap
