#include <system_error>

#include "platform/private_file.h"
#include "portal/http.h"

namespace korvel::portal {

Status write_private(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (auto err = platform::create_private_file(path, bytes)) return error(*err);
  return {};
}

}  // namespace korvel::portal
