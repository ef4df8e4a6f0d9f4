#include "common/json_read.h"

#include <string>

namespace korvel {

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    std::string_view why = e.what();
    if (why.rfind("[json.exception.", 0) == 0) {
      const auto close = why.find("] ");
      if (close != std::string_view::npos) why.remove_prefix(close + 2);
    }
    return error(std::string(why));
  }
}

}  // namespace korvel
