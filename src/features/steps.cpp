#include "features/steps.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace korvel::steps {

namespace {

// Stands in for every handler until the test rig is part of the build; each entry's real handler
// replaces it there.
Result<std::string> needs_rig_placeholder(rig::World&, const std::vector<std::string>&) {
  return error("this step needs the test rig, which is not in this build yet");
}

const std::array<Entry, 43> kTable = {{
    // 1
    {"the plug-in is loaded",
     "Loads the bundle, picks the class under test and makes an instance.",
     needs_rig_placeholder},
    // 2
    {"it runs at {} Hz with {}-sample blocks",
     "Sets the sample rate and the block size.",
     needs_rig_placeholder},
    // 3
    {"every automatable parameter is set to a random value with seed {}",
     "Sets every parameter a host may automate to a seeded random value.",
     needs_rig_placeholder},
    // 4
    {"the transport is {}",
     "Sets whether the host's transport is playing or stopped while audio is rendered.",
     needs_rig_placeholder},
    // 5
    {"the chord is {}",
     "Sets the MIDI notes a chord-held render holds, as note numbers separated by commas (60,64,67).",
     needs_rig_placeholder},
    // 6
    {"{} seconds are rendered with a tone in and a chord held",
     "Renders audio with a 220 Hz tone at the input and four notes held for the first two thirds.",
     needs_rig_placeholder},
    // 7
    {"{} seconds are rendered {} times with a tone in and a chord held",
     "Renders the same audio several times, one after another, noting each run's cost.",
     needs_rig_placeholder},
    // 8
    {"{} seconds of silence are rendered",
     "Renders audio with silence at the input and no notes.",
     needs_rig_placeholder},
    // 9
    {"the render is kept as \"{}\"",
     "Keeps the latest render under a name, to compare a later one with.",
     needs_rig_placeholder},
    // 10
    {"the state is kept",
     "Asks the plug-in for its state and notes every parameter's value.",
     needs_rig_placeholder},
    // 11
    {"the plug-in is ended and loaded again",
     "Ends the instance and makes a new one, as a host does when a project is reopened.",
     needs_rig_placeholder},
    // 12
    {"the kept state is restored",
     "Gives the plug-in the state that was kept.",
     needs_rig_placeholder},
    // 13
    {"every automatable parameter is taken to both ends while audio runs",
     "Takes each automatable parameter to its minimum, its maximum and back, rendering between each move.",
     needs_rig_placeholder},
    // 14
    {"the editor is opened and closed {} times",
     "Opens and closes the plug-in's own editor that many times.",
     needs_rig_placeholder},
    // 15
    {"the VST3 format validator is run",
     "Runs Steinberg's validator on the bundle when it is installed (KORVEL_VST3_VALIDATOR or PATH), else the checks built into this binary: layout, Info.plist, entry points, moduleinfo.json, class factory.",
     needs_rig_placeholder},
    // 16
    {"the format validator reports no errors",
     "Checks the format validator found no error; each failed check is named.",
     needs_rig_placeholder},
    // 17
    {"it loaded in under {} seconds",
     "Checks the time from the bundle to a made instance.",
     needs_rig_placeholder},
    // 18
    {"every sample is a finite number",
     "Checks the latest render holds no NaN and no infinity.",
     needs_rig_placeholder},
    // 19
    {"no block was refused",
     "Checks the plug-in answered every block of the latest render without an error.",
     needs_rig_placeholder},
    // 20
    {"the output is quieter than {} dB",
     "Checks the peak of the latest render.",
     needs_rig_placeholder},
    // 21
    {"the output is louder than {} dB",
     "Checks the latest render is not silent.",
     needs_rig_placeholder},
    // 22
    {"the render differs from \"{}\" by less than {} dB",
     "Compares the latest render with a kept one, sample by sample.",
     needs_rig_placeholder},
    // 23
    {"every parameter reads the value it had, within {}",
     "Compares every parameter with the value noted when the state was kept. A value that moved by more than the tolerance still passes when the plug-in words it the same, since that is what a person sees.",
     needs_rig_placeholder},
    // 24
    {"the render cost less than {} % of real time",
     "Checks the time the plug-in spent on the latest render against the audio it made.",
     needs_rig_placeholder},
    // 25
    {"the best run's steady cost was under the CPU budget",
     "Like the steady-cost check, against the CPU budget: 10 % of real time unless the plug-in's profile raises it (profiles.json, with its reason).",
     needs_rig_placeholder},
    // 26
    {"the steady cost was under the CPU budget",
     "Checks the latest render's median cost after a half-second warm-up against the CPU budget (10 % unless the plug-in's profile raises it).",
     needs_rig_placeholder},
    // 27
    {"the best run's steady cost was under {} % of real time",
     "Takes each run's median cost after a half-second warm-up, and checks the best run: outside load only adds cost, so the best run is the plug-in's own.",
     needs_rig_placeholder},
    // 28
    {"the best run's 99th-percentile block took under {} % of its length",
     "Checks the block that only one in a hundred is slower than, in the best run: a block over 100 % is a dropout in a real host.",
     needs_rig_placeholder},
    // 29
    {"the steady cost was under {} % of real time",
     "Checks the latest render's median cost after a half-second warm-up.",
     needs_rig_placeholder},
    // 30
    {"no block took longer than {} % of its own length",
     "Checks the slowest block of the latest render.",
     needs_rig_placeholder},
    // 31
    {"the memory trend was under {} MB per cycle",
     "Checks the fitted trend of the process's memory over the second half of the editor cycles, per open and close. The first half is warm-up.",
     needs_rig_placeholder},
    // 32
    {"memory grew by less than {} MB over the second half",
     "Checks how much the process grew over the second half of the editor cycles; the first half is warm-up.",
     needs_rig_placeholder},
    // 33
    {"the plate folder is read",
     "Finds the plate folder under test by the rule Korvel finds a plug-in's plate with.",
     needs_rig_placeholder},
    // 34
    {"the plate passes the plate check",
     "Checks the plate file's own rules: format, kit, a safe drawing, at most 16 controls.",
     needs_rig_placeholder},
    // 35
    {"every plate control maps to a parameter of the plug-in",
     "Joins each control of the plate to a parameter the plug-in really lists.",
     needs_rig_placeholder},
    // 36
    {"Korvel is open on a private jam",
     "Opens a private copy of Korvel with its own jam and settings, and puts Tulm's page agent in it.",
     needs_rig_placeholder},
    // 37
    {"the plug-in is added to the rack",
     "Adds the plug-in to the rack as a module, over Korvel's Loom socket.",
     needs_rig_placeholder},
    // 38
    {"its plate is bound with at least {} knobs",
     "Checks Korvel found the plate and bound its controls to the plug-in's parameters.",
     needs_rig_placeholder},
    // 39
    {"every plate knob is turned by {} towards its far end",
     "Drags each knob on the plate with pointer events, as a hand does, by that share of its travel.",
     needs_rig_placeholder},
    // 40
    {"every turned parameter has moved by at least {}",
     "Checks the plug-in's own value for each turned knob's parameter changed.",
     needs_rig_placeholder},
    // 41
    {"every knob row agrees with the plug-in within {}",
     "Compares the rack's own value for each knob with the plug-in's value for its parameter.",
     needs_rig_placeholder},
    // 42
    {"the jam is left and opened again",
     "Switches to another jam, which writes this one, then opens it again from its file.",
     needs_rig_placeholder},
    // 43
    {"every turned parameter reads the value it had, within {}",
     "Compares the plug-in's value for each turned knob's parameter with its value before the jam was left.",
     needs_rig_placeholder},
}};

constexpr std::string_view kMarker = "{}";

bool ascii_lower_equals(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = (s[i] >= 'A' && s[i] <= 'Z') ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal form: digits with an optional fraction (".5" and "5." both count) and exponent. The
// sign has already been taken off.
bool decimal_form(std::string_view s) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exp_start) return false;
  }
  return i == s.size();
}

// Whether a decimal form too large or too small for a double lies above 1: the power of ten of its
// first non-zero digit, plus its exponent, is positive.
bool beyond_one(std::string_view s) {
  long long power = 0;
  std::size_t i = 0;
  bool seen = false;
  std::size_t whole_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++whole_digits, ++i;
  for (std::size_t k = 0; k < whole_digits; ++k) {
    if (s[k] != '0') {
      power = static_cast<long long>(whole_digits - k) - 1;
      seen = true;
      break;
    }
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (long long k = 1; i < s.size() && is_digit(s[i]); ++i, ++k) {
      if (!seen && s[i] != '0') {
        power = -k;
        seen = true;
      }
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    long long e = 0;
    for (; i < s.size(); ++i) e = std::min(e * 10 + (s[i] - '0'), 1'000'000'000'000LL);
    power += negative ? -e : e;
  }
  return power > 0;
}

}  // namespace

std::span<const Entry> table() { return kTable; }

std::optional<std::vector<std::string>> capture(std::string_view pattern, std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto at = pattern.find(kMarker, start);
    if (at == std::string_view::npos) {
      pieces.push_back(pattern.substr(start));
      break;
    }
    pieces.push_back(pattern.substr(start, at - start));
    start = at + kMarker.size();
  }

  if (text.substr(0, pieces[0].size()) != pieces[0]) return std::nullopt;
  std::string_view rest = text.substr(pieces[0].size());
  std::vector<std::string> captures;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    std::string_view value;
    if (i + 1 < pieces.size()) {
      if (piece.empty()) return std::nullopt;
      const auto at = rest.find(piece);
      if (at == std::string_view::npos) return std::nullopt;
      value = rest.substr(0, at);
      rest = rest.substr(at + piece.size());
    } else {
      if (rest.size() < piece.size() || rest.substr(rest.size() - piece.size()) != piece) return std::nullopt;
      value = rest.substr(0, rest.size() - piece.size());
      rest = {};
    }
    if (value.empty() || value.find(' ') != std::string_view::npos) return std::nullopt;
    captures.emplace_back(value);
  }
  if (!rest.empty()) return std::nullopt;
  return captures;
}

std::optional<Match> find(std::string_view text) {
  for (const Entry& entry : kTable) {
    if (auto captures = capture(entry.pattern, text)) return Match{&entry, std::move(*captures)};
  }
  return std::nullopt;
}

bool matches(std::string_view text) { return find(text).has_value(); }

Result<std::string> run(rig::World& world, std::string_view text) {
  auto match = find(text);
  if (!match) return error("this step is not in the vocabulary (see `korvel steps`)");
  return match->entry->handler(world, match->captures);
}

Result<double> num(const std::vector<std::string>& captures, std::size_t index) {
  const std::string_view text = index < captures.size() ? std::string_view(captures[index]) : std::string_view();
  const auto not_a_number = [&] { return error(fmt::format("\"{}\" is not a number", text)); };

  std::string_view s = text;
  const bool negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  const double sign = negative ? -1.0 : 1.0;
  if (ascii_lower_equals(s, "inf") || ascii_lower_equals(s, "infinity")) return sign * HUGE_VAL;
  if (ascii_lower_equals(s, "nan")) return std::copysign(std::nan(""), sign);
  if (!decimal_form(s)) return not_a_number();

  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) return sign * (beyond_one(s) ? HUGE_VAL : 0.0);
  if (ec != std::errc() || end != s.data() + s.size()) return not_a_number();
  return sign * value;
}

std::string listing() {
  std::string out = fmt::format("The step vocabulary ({} steps). {{}} is where a value goes.\n\n", kTable.size());
  for (const Entry& entry : kTable) out += fmt::format("  {}\n      {}\n", entry.pattern, entry.description);
  return out;
}

}  // namespace korvel::steps
