#include "cli/cli.h"

#include <fmt/format.h>

#include "common/build_info.h"

namespace korvel::cli {

int main(int, char**) {
  fmt::print("korvel {}\n", kVersion);
  return 0;
}

}  // namespace korvel::cli
