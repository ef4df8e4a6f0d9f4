// The parameters of an LV2 plug-in that are not control ports: the properties its Turtle lists as
// patch:writable (the host may set them) and patch:readable (the plug-in tells them), each an
// lv2:Parameter with an rdfs:range and, where it says so, lv2:minimum, lv2:maximum and lv2:default.
// A host sets one with a patch:Set message on the plug-in's control atom input and hears it in the
// plug-in's patch:Set and patch:Put messages on its atom outputs. Only numeric ranges are
// parameters (atom:Int, atom:Long, atom:Float, atom:Double, atom:Bool); a path, a string or a URI
// is no parameter. A property of LV2's parameters vocabulary (param:gain) takes its range from the
// vocabulary as installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "host/lv2/ports.h"

namespace korvel::host::lv2 {

enum class ValueType : std::uint8_t { int32, int64, float32, float64, boolean };

struct Property {
  std::string uri;
  LV2_URID urid = 0;
  std::string label;  // rdfs:label, else the URI's last part
  ValueType type = ValueType::float32;
  bool writable = false, readable = false;
  // Its range is known (lv2:minimum and lv2:maximum, or a bool): only then may a host automate it.
  bool ranged = false;
  // Its range, default and unit as a control input's, which maps it onto korvel's 0..1 the same way.
  Port range;

  bool automatable() const { return writable && ranged; }
};

// The numeric properties `plugin` lists as patch:writable or patch:readable, in URI order.
std::vector<Property> read_properties(const LilvPlugin* plugin);

// The atom type URID of a value type.
LV2_URID atom_type(ValueType type);
// The URIDs of the numeric atom types, mapped once so that the audio thread reads them without a lock.
struct NumberTypes {
  LV2_URID int32, int64, float32, float64, boolean;
  static NumberTypes make();
};
// The number an atom of a numeric type holds, nothing for another type or a short body.
std::optional<float> number_in(const LV2_Atom* atom, const NumberTypes& types);

}  // namespace korvel::host::lv2
