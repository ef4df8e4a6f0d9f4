// CLAP processing: audio buffers, the events and their lists, and the process call's data.
#pragma once

#include "host/clap/base.h"

namespace korvel::clap {

// One port's channels. Exactly one of data32 and data64 is set. Bit n of constant_mask
// says channel n holds one value throughout (a hint; the samples are filled all the same).
struct AudioBuffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;  // from or to the audio interface
    uint64_t constant_mask;
};

// ---- events ------------------------------------------------------------------------------
// Every event starts with this header and can be copied with its `size` bytes.

struct EventHeader {
    uint32_t size;      // of the whole event, header included
    uint32_t time;      // sample offset within the block
    uint16_t space_id;  // kCoreEventSpace for the events below
    uint16_t type;      // EventType
    uint32_t flags;     // EventFlags
};

inline constexpr uint16_t kCoreEventSpace = 0;

enum EventFlags : uint32_t {
    kEventIsLive = 1u << 0,      // a live user action, such as a key played
    kEventDontRecord = 1u << 1,  // not to be recorded (a change that came from a MIDI CC)
};

enum EventType : uint16_t {
    kEventNoteOn = 0,  // EventNote; a velocity of 0 is a note on, not a note off
    kEventNoteOff = 1,
    kEventNoteChoke = 2,
    kEventNoteEnd = 3,  // plug-in to host: the voice ended
    kEventNoteExpression = 4,
    kEventParamValue = 5,  // EventParamValue
    kEventParamMod = 6,    // EventParamMod
    kEventParamGestureBegin = 7,
    kEventParamGestureEnd = 8,
    kEventTransport = 9,
    kEventMidi = 10,
    kEventMidiSysex = 11,
    kEventMidi2 = 12,
};

// Notes and voices are addressed by port, channel, key and note id; -1 is a wildcard (a
// note on names port, channel and key).
struct EventNote {
    EventHeader header;
    int32_t note_id;     // the host's, or -1
    int16_t port_index;  // note port index
    int16_t channel;     // 0..15
    int16_t key;         // 0..127, 60 is middle C
    double velocity;     // 0..1
};

enum NoteExpression : int32_t {
    kNoteExpressionVolume = 0,      // 0 < x <= 4, plain = 20 log(x)
    kNoteExpressionPan = 1,         // 0 left, 0.5 centre, 1 right
    kNoteExpressionTuning = 2,      // semitones, -120..+120
    kNoteExpressionVibrato = 3,     // 0..1
    kNoteExpressionExpression = 4,  // 0..1
    kNoteExpressionBrightness = 5,  // 0..1
    kNoteExpressionPressure = 6,    // 0..1
};

struct EventNoteExpression {
    EventHeader header;
    int32_t expression_id;  // NoteExpression
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

// A parameter's new plain value (in its own min..max range).
struct EventParamValue {
    EventHeader header;
    Id param_id;
    void* cookie;  // the parameter's cookie as its info gave it, or null
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

// A modulation of a parameter: heard is value + amount.
struct EventParamMod {
    EventHeader header;
    Id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
};

struct EventParamGesture {
    EventHeader header;
    Id param_id;
};

enum TransportFlags : uint32_t {
    kTransportHasTempo = 1u << 0,
    kTransportHasBeatsTimeline = 1u << 1,
    kTransportHasSecondsTimeline = 1u << 2,
    kTransportHasTimeSignature = 1u << 3,
    kTransportIsPlaying = 1u << 4,
    kTransportIsRecording = 1u << 5,
    kTransportIsLoopActive = 1u << 6,
    kTransportIsWithinPreRoll = 1u << 7,
};

struct EventTransport {
    EventHeader header;
    uint32_t flags;  // TransportFlags
    BeatTime song_pos_beats;
    SecTime song_pos_seconds;
    double tempo;      // bpm
    double tempo_inc;  // per sample, until the next transport event
    BeatTime loop_start_beats;
    BeatTime loop_end_beats;
    SecTime loop_start_seconds;
    SecTime loop_end_seconds;
    BeatTime bar_start;
    int32_t bar_number;  // the bar at song position 0 is bar 0
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

struct EventMidi {
    EventHeader header;
    uint16_t port_index;
    uint8_t data[3];
};

// The bytes live for the process call that carries the event (host to plug-in), or for the
// try_push call (plug-in to host): a receiver that keeps them copies them.
struct EventMidiSysex {
    EventHeader header;
    uint16_t port_index;
    const uint8_t* buffer;
    uint32_t size;
};

struct EventMidi2 {
    EventHeader header;
    uint16_t port_index;
    uint32_t data[4];
};

// The block's input events, sorted by time. The list keeps its events.
struct InputEvents {
    void* ctx;  // the list's own
    uint32_t (*size)(const InputEvents* list);
    const EventHeader* (*get)(const InputEvents* list, uint32_t index);
};

// Where the plug-in puts its events, in time order. try_push copies the event; false when
// it could not.
struct OutputEvents {
    void* ctx;  // the list's own
    bool (*try_push)(const OutputEvents* list, const EventHeader* event);
};

// ---- the process call ----------------------------------------------------------------------

using ProcessStatus = int32_t;
inline constexpr ProcessStatus kProcessError = 0;                 // the output is to be dropped
inline constexpr ProcessStatus kProcessContinue = 1;
inline constexpr ProcessStatus kProcessContinueIfNotQuiet = 2;
inline constexpr ProcessStatus kProcessTail = 3;                  // ask the tail extension
inline constexpr ProcessStatus kProcessSleep = 4;                 // until the next event or input

// Everything a process call reads and writes; it lives until the call returns.
struct Process {
    int64_t steady_time;  // a sample counter, or -1; grows by at least frames_count per call
    uint32_t frames_count;
    const EventTransport* transport;  // at sample 0; null for a free-running host
    // One buffer per audio port, in the audio-ports extension's order.
    const AudioBuffer* audio_inputs;
    AudioBuffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const InputEvents* in_events;
    const OutputEvents* out_events;
};

}  // namespace korvel::clap
