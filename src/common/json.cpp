#include "common/json.h"

namespace korvel {

// Invalid UTF-8 coming from a plug-in must not throw while a report is written.
std::string json_compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string json_indented(const Json& j, bool final_line_feed) {
  std::string s = j.dump(2, ' ', false, Json::error_handler_t::replace);
  if (final_line_feed) s += '\n';
  return s;
}

}  // namespace korvel
