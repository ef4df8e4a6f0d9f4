#include "rig/chord.h"

#include <charconv>

#include "common/text.h"

namespace korvel::rig {

namespace {

// A decimal number from 0 to 255 with an optional leading '+'.
std::optional<std::uint8_t> note_byte(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> parse_chord_step(std::string_view text) {
  std::vector<std::uint8_t> notes;
  for (const std::string& piece : split(text, ',')) {
    const auto note = note_byte(piece);
    if (!note || *note >= 128) return std::nullopt;
    notes.push_back(*note);
  }
  return notes;
}

std::vector<std::uint8_t> parse_chord_lenient(std::string_view text) {
  std::vector<std::uint8_t> notes;
  for (const std::string& piece : split(text, ',')) {
    if (const auto note = note_byte(piece)) notes.push_back(*note);
  }
  return notes;
}

}  // namespace korvel::rig
