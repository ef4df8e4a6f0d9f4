// Calls a plug-in makes on the audio thread that a real-time thread must not make:
// heap allocation and release, lock and condition waits, sleeps, blocking file calls
// and process calls.
//
// The counting happens in korvel's own executable, which defines the C library's
// symbols of these calls itself (realtime_hooks.cpp) so that a loaded plug-in reaches
// them first. A hook counts only while a `Watch` is alive on its thread; everywhere
// else it passes straight to the C library. An executable built without the hooks
// (the unit-test programs) watches nothing and counts nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::platform::realtime {

enum class Kind : std::uint8_t { alloc, release, lock, sleep, file, process };
inline constexpr std::size_t kKinds = 6;

// "alloc", "release", "lock", "sleep", "file", "process": the kind's key in telemetry.
const char* kind_key(Kind kind);

// Whether this executable carries the hooks.
bool installed();
// Whether calls of this kind are watched here: every kind in korvel, none in a program
// without the hooks, and no allocation or release in the AddressSanitizer build (whose
// own allocator owns those symbols).
bool watches(Kind kind);

// While alive, the calling thread's hooked calls are counted. Not nestable; cheap (one
// thread-local store each way), so the block path can hold one around every process call.
class Watch {
 public:
  Watch() noexcept;
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
};

// While alive, the calling thread's hooked calls are not counted, even inside a watched span: for
// korvel's own work on a plug-in's behalf (noting a host callback it made from process).
class Unwatched {
 public:
  Unwatched() noexcept;
  ~Unwatched();
  Unwatched(const Unwatched&) = delete;
  Unwatched& operator=(const Unwatched&) = delete;

 private:
  bool was_;
};

// Whether the calling thread is inside a watched span: a plug-in's process call, on the audio thread.
bool inside() noexcept;

// Calls counted since the last `reset`, all kinds together. Lock-free; for telling after
// each block whether that block made any.
std::uint64_t total() noexcept;

// Forgets the counts and the recorded call sites.
void reset() noexcept;

// Where one call came from: the first frame of its stack outside korvel and the C and C++
// runtime, as the module's file name, the nearest symbol (demangled; empty when none is
// known) and the offset of the return address from it (from the module when no symbol).
struct Site {
  Kind kind = Kind::alloc;
  std::string module;
  std::string symbol;
  std::uintptr_t offset = 0;
};

// "Faulty.so: korvel::plugins::faulty::grow + 0x1c", or "Faulty.so + 0x2a10" without a symbol.
std::string site_text(const Site& site);

// Where the function that called the caller came from, named as a site is (the first frame of the
// stack outside korvel and the runtime; none when every frame is korvel's or the runtime's, as
// when a plug-in's function ends in a jump to the host's); `kind` is copied into it. Counts
// nothing, even inside a watched span. For naming a host callback that a plug-in made.
std::optional<Site> caller_site(Kind kind);


struct Tally {
  std::array<std::uint64_t, kKinds> counts{};
  std::vector<Site> sites;  // the first calls of each kind, in kind order then call order
};

// The counts and the call sites (named now, outside any watched span) since the last
// `reset`. At most `kSitesPerKind` sites of each kind are recorded.
inline constexpr std::size_t kSitesPerKind = 5;
Tally tally();

}  // namespace korvel::platform::realtime
