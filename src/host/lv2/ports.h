// An LV2 plug-in's ports as its Turtle data describes them, and how a control input's plain value
// maps onto korvel's 0..1: toggled as off and on, an enumeration over its scale points, an integer
// over its whole values, logarithmic where its range allows, otherwise linear. A port designated
// lv2:enabled is the bypass, so korvel's 1 is its 0 (disabled).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <lilv/lilv.h>

namespace korvel::host::lv2 {

// `event`: an lv2ev:EventPort, whose buffer is an LV2_Event_Buffer (the event extension's).
enum class PortKind : std::uint8_t { audio, cv, control, atom, event, other };

struct ScalePoint {
  float value = 0;
  std::string label;
};

struct Port {
  std::uint32_t index = 0;
  std::string symbol;
  std::string name;
  std::string unit;  // the units:unit's symbol ("dB", "Hz"), empty when none or unknown
  PortKind kind = PortKind::other;
  bool input = false;
  bool optional = false;  // lv2:connectionOptional
  float min = 0, max = 1, default_value = 0;  // as the Turtle gives them; see `at_rate`
  bool rate_relative = false;  // lv2:sampleRate: min and max are multiples of the sample rate
  bool integer = false, toggled = false, enumeration = false, logarithmic = false;
  bool not_automatic = false, expensive = false;
  bool enabled = false;        // lv2:designation lv2:enabled: the bypass, inverted
  bool free_wheeling = false;  // lv2:designation lv2:freeWheeling: the host's to set
  bool latency = false;        // lv2:reportsLatency, or the designation lv2:latency (an output)
  bool midi = false;           // an atom or event port that supports midi:MidiEvent
  bool sequence = false;       // an atom port whose buffer is an atom:Sequence
  bool position = false;       // an atom port that supports time:Position
  bool patch = false;          // an atom port that supports patch:Message
  bool control_designation = false;  // lv2:designation lv2:control: the plug-in's port for messages
  std::uint32_t minimum_size = 0;  // rsz:minimumSize: the least bytes its buffer must hold, 0 when it says none
  std::vector<ScalePoint> scale;  // ascending by value

  bool control_input() const { return kind == PortKind::control && input; }
  bool control_output() const { return kind == PortKind::control && !input; }
  // An input the host's notes go into: an atom or event input that supports midi:MidiEvent.
  bool midi_input() const { return (kind == PortKind::atom || kind == PortKind::event) && input && midi; }
  // A control input a host may automate: not notAutomatic, not expensive, not the host's own.
  bool automatable() const { return control_input() && !not_automatic && !expensive && !free_wheeling; }
  // Whole steps of korvel's 0..1, 0 for a continuous port.
  std::int32_t step_count() const;
  // korvel's 0..1 (clamped; not finite: 0) as the port's plain value, and back.
  float plain(double normalized) const;
  double normalized(float plain) const;
  // The label of the scale point at `plain`, empty when none is there.
  std::string label_of(float plain) const;
  // The port as an instance at `rate` has it: a rate-relative port's min and max multiplied by the
  // rate. Its default is not: lv2:sampleRate speaks of the bounds alone.
  Port at_rate(double rate) const;
};

// The symbol of a units:unit URI ("dB", "Hz"): the units vocabulary's own short forms for the common
// ones, empty for another.
std::string unit_symbol(const std::string& uri);

// A number node's value (a float or an integer literal), `fallback` for null or another node.
float number_of(const LilvNode* node, float fallback);

// The ports of `plugin`, in index order.
std::vector<Port> read_ports(const LilvPlugin* plugin);

}  // namespace korvel::host::lv2
