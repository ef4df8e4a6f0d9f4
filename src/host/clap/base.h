// korvel's declarations of the CLAP binary interface: versions and which of them korvel
// can host, ids, text sizes, fixed-point times, streams and the module's entry.
//
// CLAP is a C interface. On Linux x86-64 its structures have natural alignment (the 1.x
// interface asks for no packing), its functions use the platform's C calling convention,
// and every text is UTF-8 with a terminating zero. Each function carries its thread rule in
// the comment beside it, as the format states it:
//   [main-thread]   the host's main thread only
//   [audio-thread]  the thread that processes; never two at once
//   [thread-safe]   any thread
// joined with the instance's state where the format names one ("& active", "& !processing").
#pragma once

#include <cstdint>

namespace korvel::clap {

using std::int16_t;
using std::int32_t;
using std::int64_t;
using std::uint16_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

struct Version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

// The release whose interface these declarations cover; korvel tells plug-ins this one.
inline constexpr Version kVersion{1, 2, 0};

// The format's compatibility rule: 0.x were development versions whose interface was not
// stable; every 1.x version keeps the 1.x interface, newer ones only adding to it. A major
// version past 1 is an interface korvel does not know.
constexpr bool is_compatible(Version version) { return version.major == 1; }

// Parameter, port and timer ids.
using Id = uint32_t;
inline constexpr Id kInvalidId = 0xFFFFFFFF;

// Capacities of the fixed text fields, terminating zero included.
inline constexpr uint32_t kNameSize = 256;   // a name shown to the user
inline constexpr uint32_t kPathSize = 1024;  // a module path such as "Oscillators/Wavetable 1"

// Times in beats and in seconds as fixed-point numbers: the value times 2^31.
using BeatTime = int64_t;
using SecTime = int64_t;
inline constexpr int64_t kBeatTimeFactor = int64_t{1} << 31;
inline constexpr int64_t kSecTimeFactor = int64_t{1} << 31;

// ---- streams (state) -----------------------------------------------------------------
// A read or a write may move fewer bytes than asked: the caller loops.

struct IStream {
    void* ctx;  // the stream's own
    // The number of bytes read; 0 at the end, -1 on an error.
    int64_t (*read)(const IStream* stream, void* buffer, uint64_t size);
};

struct OStream {
    void* ctx;  // the stream's own
    // The number of bytes written; -1 on an error.
    int64_t (*write)(const OStream* stream, const void* buffer, uint64_t size);
};

// ---- the module's entry ----------------------------------------------------------------

// The name of the data symbol a CLAP shared object exports: a `PluginEntry`.
inline constexpr const char* kEntrySymbol = "clap_entry";

// init and deinit are called once each, in a pair, and never at the same time as any other
// call into the module; a module whose init answered false is not initialised, and gets
// neither deinit nor any other call.
struct PluginEntry {
    Version clap_version;
    // The shared object's path (Linux). Fast: no user interface, no user interaction.
    bool (*init)(const char* plugin_path);  // any thread, never concurrently with another call
    void (*deinit)();                       // any thread, never concurrently with another call
    // The factory of that id, or null; the module keeps it.
    const void* (*get_factory)(const char* factory_id);  // [thread-safe]
};

}  // namespace korvel::clap

// The host's side of the format lives in korvel::host::clap, where `clap::` names these declarations
// still.
namespace korvel::host::clap {
using namespace ::korvel::clap;
}  // namespace korvel::host::clap
