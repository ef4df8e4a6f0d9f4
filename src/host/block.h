// What one block carries besides its audio: the rig's note and controller events, the transport
// facts and points of sample-accurate automation. Every format's block path takes these.
#pragma once

#include <cstdint>
#include <limits>

namespace korvel::host {

// The rig's 8-byte event for one block.
struct MidiEvent {
  enum Kind : std::uint8_t {
    kNoteOn = 0,
    kNoteOff = 1,
    kAllNotesOff = 2,
    kController = 3,
    kPitchBend = 4,  // data1 | data2 << 8 is the 14-bit bend value
  };
  std::uint8_t kind = 0;
  std::uint8_t channel = 0;  // low 4 bits used
  std::uint8_t data1 = 0;    // note or controller number
  std::uint8_t data2 = 0;    // velocity or controller value
  std::uint32_t offset = 0;  // sample offset within the block

  static MidiEvent note_on(int channel, int note, int velocity, std::uint32_t offset = 0);
  static MidiEvent note_off(int channel, int note, std::uint32_t offset = 0);
  static MidiEvent all_notes_off(std::uint32_t offset = 0);
  static MidiEvent controller(int channel, int number, int value, std::uint32_t offset = 0);
  static MidiEvent pitch_bend(int channel, int bend, std::uint32_t offset = 0);
};
static_assert(sizeof(MidiEvent) == 8);

// The per-block transport facts the caller passes on.
struct Transport {
  double tempo = 0;                 // beats per minute, <= 0 when unknown
  double musical_position = std::numeric_limits<double>::quiet_NaN();  // quarter notes; not finite: unknown
  std::int64_t sample_position = 0;
  double rate = 0;                  // for deriving a musical position
  bool valid = false;
  bool playing = false;
};

// A point of sample-accurate automation: the parameter's value at a sample of the block.
struct Point {
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  double value = 0;
};

}  // namespace korvel::host
