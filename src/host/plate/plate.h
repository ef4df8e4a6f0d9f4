// Plates: the faceplate a hosted plug-in wears in Korvel Rack. A plate folder holds "plate.json"
// and an SVG drawing; these are the rules by which the rack picks a plug-in's plate among a
// folder of plates (`find`), the rules the plate must pass (`check`, `drawing_fault`), and the
// joining of its controls to the plug-in's parameters (`resolve`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "host/vst3/instance.h"

namespace korvel::plate {

// The largest plate.json `find` reads, and the largest drawing `check` accepts.
inline constexpr std::uintmax_t kMaxPlateJson = 262144;
inline constexpr std::uintmax_t kMaxDrawing = 524288;
inline constexpr std::size_t kMaxControls = 16;

// A plate folder found for a plug-in.
struct Found {
  std::string name;             // the folder's name (invalid UTF-8 replaced)
  std::filesystem::path path;   // the parent folder joined with that name
  Json doc;                     // the parsed plate.json
};

// One control that passed the check: its id and the parameter it names, by id or by title.
struct Control {
  std::string id;
  std::variant<std::uint32_t, std::string> param;
};

struct Checked {
  std::string drawing;            // the drawing's text
  std::vector<Control> controls;  // in file order
};

// The first plate folder under `parent` (by name, then path, plain byte order) whose plate.json
// names the class: by "hosted" "id" when that is a string, else by "name" (and "vendor" when
// given). Folders that cannot be read or hold no usable plate.json are passed over.
std::optional<Found> find(const std::filesystem::path& parent, std::string_view class_id,
                          std::string_view class_name, std::string_view class_vendor);

// The plate's own rules, in order; the first one broken is the message.
Result<Checked> check(const Found& found);

// Why the drawing is not safe to show, or none when it is.
std::optional<std::string> drawing_fault(std::string_view drawing);

// For each control in order, the index of the parameter it joins; else the first control's message.
Result<std::vector<std::size_t>> resolve(const std::vector<Control>& controls,
                                         const std::vector<host::ParamInfo>& params);

// Equal after trimming white space from both ends and lowering to lower case (all of Unicode).
bool same(std::string_view a, std::string_view b);

// A bare file name: not empty, not "." or "..", no "/", "\", ":" or NUL.
bool bare_name(std::string_view name);

}  // namespace korvel::plate
