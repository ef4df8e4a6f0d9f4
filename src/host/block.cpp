/*
 * Builds the rig's 8-byte events from plain ints, leaving unused data bytes 0 and passing the
 * sample offset through unchanged.
 */
#include "host/block.h"

namespace korvel::host {

namespace {
// Keeps the low eight bits without a range check, so 300 becomes 44.
std::uint8_t byte_of(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
}  // namespace

MidiEvent MidiEvent::note_on(int channel, int note, int velocity, std::uint32_t offset) {
  return {kNoteOn, byte_of(channel), byte_of(note), byte_of(velocity), offset};
}
MidiEvent MidiEvent::note_off(int channel, int note, std::uint32_t offset) {
  return {kNoteOff, byte_of(channel), byte_of(note), 0, offset};
}
MidiEvent MidiEvent::all_notes_off(std::uint32_t offset) { return {kAllNotesOff, 0, 0, 0, offset}; }
MidiEvent MidiEvent::controller(int channel, int number, int value, std::uint32_t offset) {
  return {kController, byte_of(channel), byte_of(number), byte_of(value), offset};
}
// The bend is split low byte first: 8192 (0x2000) gives data1 0 and data2 0x20.
MidiEvent MidiEvent::pitch_bend(int channel, int bend, std::uint32_t offset) {
  return {kPitchBend, byte_of(channel), byte_of(bend), byte_of(bend >> 8), offset};
}

}  // namespace korvel::host
