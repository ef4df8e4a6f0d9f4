// The moduleinfo.json of a bundle under test, as the built-in format checks read it: an accepted
// file names how many classes it lists.
#include <string>
#include <string_view>

#include "common/json5.h"
#include "fuzz.h"
#include "host/vst3/checks.h"

using korvel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = korvel::fuzz::text(data, size);
  const auto info = korvel::format::module_info(text);
  if (!info) {
    require(!info.message().empty(), "a refused moduleinfo.json says why");
    return 0;
  }
  const auto doc = korvel::parse_json5(text);
  require(doc.ok(), "an accepted moduleinfo.json is JSON5");
  const std::size_t classes = (*doc)["Classes"].size();
  require(*info == std::to_string(classes) + (classes == 1 ? " class" : " classes"), "the count is the list's");
  return 0;
}
