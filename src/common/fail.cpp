#include "common/fail.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace korvel {

void fail(std::string_view message) {
  std::fflush(stdout);
  fmt::print(stderr, "korvel: {}\n", message);
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace korvel
