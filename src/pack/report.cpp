#include "pack/report.h"

#include <cstdio>

#include <fmt/format.h>

namespace korvel::pack {

int complain(std::string_view message) {
  std::fflush(stdout);
  fmt::print(stderr, "korvel: {}\n", message);
  std::fflush(stderr);
  return 2;
}

}  // namespace korvel::pack
