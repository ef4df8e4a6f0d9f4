// Host callbacks a plug-in makes from a thread its format forbids. VST3 has the plug-in call its
// host (performEdit, beginEdit, endEdit, restartComponent, setDirty, the run loop's timers and event
// handlers) from the UI thread; one made on the audio thread races the host's own UI work. CLAP
// states a thread rule for every host function ([main-thread], [audio-thread], [thread-safe] or
// "not on the audio thread"); a call that breaks it is noted the same way, with the thread it came on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::host {

// The thread a call came on, as the plug-in formats name threads.
enum class CallThread : std::uint8_t { main, audio, other };
inline constexpr std::size_t kCallThreads = 3;

// "the main thread", "the audio thread", "another thread".
const char* thread_text(CallThread thread);

// The audio thread inside an `AudioSpan` or a process call, the main thread on the process's
// main thread outside both, another thread everywhere else.
CallThread calling_thread();

// While alive, the calling thread is the audio thread: korvel holds one around every call it
// makes to a plug-in's audio-thread functions. Cheap (one thread-local store each way).
class AudioSpan {
 public:
  AudioSpan() noexcept;
  ~AudioSpan();
  AudioSpan(const AudioSpan&) = delete;
  AudioSpan& operator=(const AudioSpan&) = delete;

 private:
  bool was_;
};

// The threads a host function may be called on.
enum class ThreadRule : std::uint8_t {
  main,       // [main-thread]
  audio,      // [audio-thread]
  not_audio,  // [thread-safe], but never the audio thread
  any,        // [thread-safe]
};
bool allows(ThreadRule rule, CallThread thread);

struct AudioThreadCall {
  std::string callback;  // "restartComponent"
  std::string site;      // where it came from, as the real-time watch names sites; empty when unknown
  CallThread thread = CallThread::audio;
};

struct CallbackTally {
  std::vector<AudioThreadCall> first;  // the first calls, at most kNoted
  std::uint64_t count = 0;             // every call
  static constexpr std::size_t kNoted = 8;
};

// Notes the callback when the calling thread is inside a process call; nothing otherwise.
void note_callback(const char* name);
// Notes a callback that came on `thread`, which its rule forbids, with its call site: the first
// frame of the plug-in's code, else `module` (the plug-in's file name) when no frame of it is on
// the stack.
void note_forbidden(const char* name, CallThread thread, const std::string& module = {});

// The calls noted since the last `forget_callbacks`.
CallbackTally audio_thread_callbacks();
void forget_callbacks();

// "2 host callbacks from the audio thread: restartComponent, first from Faulty.so: f + 0x1c"; when
// a call came on another thread than the audio thread, each name says on which:
// "1 host callback from a thread its format forbids: clap.params.rescan on another thread".
std::string callback_finding(const CallbackTally& tally);

}  // namespace korvel::host
