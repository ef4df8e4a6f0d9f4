// korvel's JSON5 reader on any text: it never crashes, a refusal names a line and a column, plain
// JSON that nlohmann reads reads the same, and what it reads, written as JSON, reads back the same.
#include <cmath>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/json5.h"
#include "fuzz.h"

using korvel::Json;
using korvel::fuzz::require;

namespace {

// Whether the value holds a number JSON cannot write (an infinity or a NaN).
bool has_non_finite(const Json& j) {
  if (j.is_number_float()) return !std::isfinite(j.get<double>());
  if (j.is_structured()) {
    for (const Json& e : j) {
      if (has_non_finite(e)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = korvel::fuzz::text(data, size);
  const auto parsed = korvel::parse_json5(text);
  if (!parsed) require(parsed.message().rfind("line ", 0) == 0, "a refusal names its line and column");

  // nlohmann reads a zero byte as the end of the text; JSON reads none there.
  if (text.find('\0') == std::string_view::npos && Json::accept(text)) {
    const Json strict = Json::parse(text);
    require(parsed.ok(), "plain JSON is JSON5");
    require(*parsed == strict, "plain JSON reads as JSON reads");
  }
  if (parsed && !has_non_finite(*parsed)) {
    const auto again = korvel::parse_json5(parsed->dump());
    require(again.ok() && *again == *parsed, "a value written as JSON reads back the same");
  }
  return 0;
}
