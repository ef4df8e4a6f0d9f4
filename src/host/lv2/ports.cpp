/*
 * Reads an LV2 plug-in's ports through lilv into plain Port records and converts a control's value
 * between the host's 0..1 and the port's own units. read_ports fills the records in one pass under
 * the world's lock; the conversions then work on a record alone, without lilv. plain and
 * normalized try their cases in the same order (toggled, enumeration, integer, logarithmic,
 * linear), so a change to a mapping in one needs its counterpart in the other.
 */
#include "host/lv2/ports.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <lv2/units/units.h>

#include "host/lv2/world.h"

namespace korvel::host::lv2 {

namespace {

// std::clamp would pass NaN through, so the finite test comes first; it also sends both infinities
// to 0, not to the nearer end.
double clamp01(double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0; }

// Both bounds must have the same strict sign, so that max / min is positive for pow and log; equal
// bounds would make normalized divide by log(1), which is 0.
bool log_range(const Port& p) { return p.logarithmic && ((p.min > 0 && p.max > 0) || (p.min < 0 && p.max < 0)) && p.min != p.max; }

// The index of the scale point nearest `plain`.
std::size_t nearest(const std::vector<ScalePoint>& scale, float plain) {
  std::size_t best = 0;
  // The strict comparison keeps the lower index on a tie: with points 0 and 1, a value of 0.5
  // gives index 0.
  for (std::size_t i = 1; i < scale.size(); ++i)
    if (std::fabs(scale[i].value - plain) < std::fabs(scale[best].value - plain)) best = i;
  return best;
}

}  // namespace

float number_of(const LilvNode* node, float fallback) {
  return node != nullptr && (lilv_node_is_float(node) || lilv_node_is_int(node)) ? lilv_node_as_float(node) : fallback;
}

std::string unit_symbol(const std::string& uri) {
  static constexpr std::pair<std::string_view, std::string_view> kUnits[] = {
      {"db", "dB"},   {"hz", "Hz"}, {"khz", "kHz"}, {"mhz", "MHz"}, {"ms", "ms"}, {"s", "s"},
      {"pc", "%"},    {"bpm", "BPM"}, {"cent", "ct"}, {"semitone12TET", "semi"}, {"degree", "°"},
      {"frame", "frames"}, {"beat", "beats"}, {"bar", "bars"}, {"min", "min"}, {"m", "m"}, {"cm", "cm"},
      {"mm", "mm"}, {"km", "km"}, {"inch", "in"}, {"mile", "mi"}, {"oct", "oct"}, {"midiNote", "note"}};
  constexpr std::string_view prefix = LV2_UNITS_PREFIX;
  // Searching backwards from position 0 can match at the start alone, so this is a starts-with
  // test.
  if (uri.rfind(prefix, 0) != 0) return {};
  const std::string_view name = std::string_view(uri).substr(prefix.size());
  for (const auto& [key, symbol] : kUnits)
    if (key == name) return std::string(symbol);
  return {};
}

std::int32_t Port::step_count() const {
  if (toggled) return 1;
  // Four points make three steps; an enumeration with one point or none falls through to the
  // integer test.
  if (enumeration && scale.size() > 1) return static_cast<std::int32_t>(scale.size() - 1);
  if (integer) {
    // Fractional bounds shrink to the whole numbers inside them: 0.5 to 4.2 becomes 1 to 4, three
    // steps. The cap of 1e6 keeps the cast within 32 bits.
    const double lo = std::ceil(min), hi = std::floor(max);
    return hi > lo ? static_cast<std::int32_t>(std::min(hi - lo, 1e6)) : 0;
  }
  return 0;
}

float Port::plain(double normalized) const {
  double n = clamp01(normalized);
  // The inversion comes before any mapping here and after all of them in normalized, which keeps
  // the two each other's inverse.
  if (enabled) n = 1.0 - n;
  // Without a usable range (max not above min) a toggle falls back on the values 1 and 0.
  if (toggled) return n >= 0.5 ? (max > min ? max : 1.0f) : (max > min ? min : 0.0f);
  if (enumeration && !scale.empty()) {
    // With four points, 0.5 gives 1.5, which lround takes away from zero to index 2.
    const auto i = static_cast<std::size_t>(std::lround(n * static_cast<double>(scale.size() - 1)));
    return scale[std::min(i, scale.size() - 1)].value;
  }
  if (integer) {
    const double lo = std::ceil(min), hi = std::floor(max);
    if (hi <= lo) return static_cast<float>(lo);
    return static_cast<float>(lo + std::round(n * (hi - lo)));
  }
  // From 20 to 20000, the middle 0.5 gives 20 * sqrt(1000), about 632. Two negative bounds work as
  // well, since their ratio is positive and min restores the sign.
  if (log_range(*this)) return static_cast<float>(min * std::pow(static_cast<double>(max) / min, n));
  return static_cast<float>(min + n * (static_cast<double>(max) - min));
}

double Port::normalized(float plain) const {
  double n = 0;
  // The inversion at the end still applies, so a value that is not finite comes out as 1 on a port
  // designated enabled.
  if (!std::isfinite(plain)) {
    n = 0;
  } else if (toggled) {
    // The middle itself counts as off: with bounds 0 and 1, 0.5 gives 0 and 0.6 gives 1, before
    // any inversion.
    n = plain > (max > min ? (min + max) / 2.0 : 0.5) ? 1.0 : 0.0;
  } else if (enumeration && scale.size() > 1) {
    n = static_cast<double>(nearest(scale, plain)) / static_cast<double>(scale.size() - 1);
  } else if (integer) {
    const double lo = std::ceil(min), hi = std::floor(max);
    n = hi > lo ? (std::round(static_cast<double>(plain)) - lo) / (hi - lo) : 0.0;
  } else if (log_range(*this)) {
    // From 20 to 20000, 200 gives log(10) / log(1000), a third. A zero or a value of the other
    // sign gives an infinity or NaN, which clamp01 turns into 0.
    n = std::log(static_cast<double>(plain) / min) / std::log(static_cast<double>(max) / min);
  } else if (max != min) {
    n = (static_cast<double>(plain) - min) / (static_cast<double>(max) - min);
  }
  n = clamp01(n);
  return enabled ? 1.0 - n : n;
}

std::string Port::label_of(float plain) const {
  // The match is exact, so a value between two points has no label; among points of equal value
  // the first in the list wins.
  for (const ScalePoint& point : scale)
    if (point.value == plain) return point.label;
  return {};
}

Port Port::at_rate(double rate) const {
  Port out = *this;
  if (rate_relative) {
    // Bounds of 0 and 0.5 become 0 and 24000 at 48000. The copy keeps rate_relative set, so
    // calling at_rate on the result would multiply a second time.
    out.min = static_cast<float>(min * rate);
    out.max = static_cast<float>(max * rate);
  }
  return out;
}

std::vector<Port> read_ports(const LilvPlugin* plugin) {
  World& w = world();
  std::lock_guard guard(w.lock);
  const Nodes& n = w.nodes;
  std::vector<Port> out;
  const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
  for (std::uint32_t i = 0; i < count; ++i) {
    const LilvPort* lp = lilv_plugin_get_port_by_index(plugin, i);
    if (lp == nullptr) continue;
    Port p;
    p.index = i;
    p.symbol = text_of(lilv_port_get_symbol(plugin, lp));
    // The name belongs to the caller and must be freed, unlike the symbol above, which stays
    // lilv's.
    if (LilvNode* name = lilv_port_get_name(plugin, lp)) {
      p.name = text_of(name);
      lilv_node_free(name);
    }
    if (p.name.empty()) p.name = p.symbol;
    p.input = lilv_port_is_a(plugin, lp, n.input_port);
    // The first class that matches decides the kind; a port of none of these classes keeps
    // PortKind::other.
    if (lilv_port_is_a(plugin, lp, n.audio_port)) p.kind = PortKind::audio;
    else if (lilv_port_is_a(plugin, lp, n.cv_port)) p.kind = PortKind::cv;
    else if (lilv_port_is_a(plugin, lp, n.control_port)) p.kind = PortKind::control;
    else if (lilv_port_is_a(plugin, lp, n.atom_port)) p.kind = PortKind::atom;
    else if (lilv_port_is_a(plugin, lp, n.event_port)) p.kind = PortKind::event;
    p.optional = lilv_port_has_property(plugin, lp, n.connection_optional);
    p.integer = lilv_port_has_property(plugin, lp, n.integer);
    p.toggled = lilv_port_has_property(plugin, lp, n.toggled);
    p.enumeration = lilv_port_has_property(plugin, lp, n.enumeration);
    p.logarithmic = lilv_port_has_property(plugin, lp, n.logarithmic);
    p.not_automatic = lilv_port_has_property(plugin, lp, n.not_automatic);
    p.expensive = lilv_port_has_property(plugin, lp, n.expensive);
    p.latency = lilv_port_has_property(plugin, lp, n.reports_latency);
    p.rate_relative = lilv_port_has_property(plugin, lp, n.sample_rate);
    if (LilvNodes* designations = lilv_port_get_value(plugin, lp, n.designation)) {
      p.enabled = lilv_nodes_contains(designations, n.enabled);
      p.free_wheeling = lilv_nodes_contains(designations, n.free_wheeling);
      p.control_designation = lilv_nodes_contains(designations, n.control);
      p.latency = p.latency || lilv_nodes_contains(designations, n.latency);
      lilv_nodes_free(designations);
    }
    p.midi = lilv_port_supports_event(plugin, lp, n.midi_event);
    p.position = lilv_port_supports_event(plugin, lp, n.time_position);
    p.patch = lilv_port_supports_event(plugin, lp, n.patch_message);
    if (LilvNodes* types = lilv_port_get_value(plugin, lp, n.buffer_type)) {
      p.sequence = lilv_nodes_contains(types, n.sequence);
      lilv_nodes_free(types);
    }
    if (LilvNodes* sizes = lilv_port_get_value(plugin, lp, n.minimum_size)) {
      if (lilv_nodes_size(sizes) > 0) {
        // The first size alone is read, and one that is no positive integer leaves 0. The node
        // belongs to the collection, so it is used before the collection is freed.
        const LilvNode* size = lilv_nodes_get(sizes, lilv_nodes_begin(sizes));
        if (lilv_node_is_int(size) && lilv_node_as_int(size) > 0) p.minimum_size = static_cast<std::uint32_t>(lilv_node_as_int(size));
      }
      lilv_nodes_free(sizes);
    }
    if (LilvNodes* units = lilv_port_get_value(plugin, lp, n.unit)) {
      if (lilv_nodes_size(units) > 0) p.unit = unit_symbol(text_of(lilv_nodes_get(units, lilv_nodes_begin(units))));
      lilv_nodes_free(units);
    }
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(plugin, lp, &def, &min, &max);
    // The order matters, since each value may fall back on the one before. With min 5 and no max,
    // max becomes 5; with neither, the range is 0 to 1; a missing default becomes min.
    p.min = number_of(min, 0.0f);
    p.max = number_of(max, p.toggled ? 1.0f : (min != nullptr ? p.min : 1.0f));
    p.default_value = number_of(def, p.min);
    // Values the port does not give stay null, which lilv_node_free accepts.
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    if (LilvScalePoints* points = lilv_port_get_scale_points(plugin, lp)) {
      LILV_FOREACH (scale_points, it, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, it);
        const LilvNode* value = lilv_scale_point_get_value(point);
        if (value == nullptr || !(lilv_node_is_float(value) || lilv_node_is_int(value))) continue;
        p.scale.push_back({lilv_node_as_float(value), text_of(lilv_scale_point_get_label(point))});
      }
      lilv_scale_points_free(points);
      // plain and normalized use a point's position in the list as its step, so the list must
      // ascend. The sort is not stable: points of equal value may end up in either order.
      std::sort(p.scale.begin(), p.scale.end(), [](const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace korvel::host::lv2
