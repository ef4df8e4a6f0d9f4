// Host callbacks a plug-in makes from its process call. The format has the plug-in call its host
// (performEdit, beginEdit, endEdit, restartComponent, setDirty, the run loop's timers and event
// handlers) from the UI thread; one made on the audio thread races the host's own UI work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::host {

struct AudioThreadCall {
  std::string callback;  // "restartComponent"
  std::string site;      // where it came from, as the real-time watch names sites; empty when unknown
};

struct CallbackTally {
  std::vector<AudioThreadCall> first;  // the first calls, at most kNoted
  std::uint64_t count = 0;             // every call
  static constexpr std::size_t kNoted = 8;
};

// Notes the callback when the calling thread is inside a process call; nothing otherwise.
void note_callback(const char* name);

// The calls noted since the last `forget_callbacks`.
CallbackTally audio_thread_callbacks();
void forget_callbacks();

// "2 host callbacks from the audio thread: restartComponent, first from Faulty.so: f + 0x1c".
std::string callback_finding(const CallbackTally& tally);

}  // namespace korvel::host
