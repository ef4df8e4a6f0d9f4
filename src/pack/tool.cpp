#include <fmt/format.h>

#include "common/text.h"
#include "common/utf8.h"
#include "pack/pack.h"
#include "platform/process.h"

namespace korvel::pack {

Status run_tool(const std::vector<std::string>& argv, const std::string& name,
                const std::optional<std::filesystem::path>& cwd) {
  platform::ToolOptions options;
  options.cwd = cwd;
  const auto run = platform::run_tool(argv, options);
  if (!run.started) return error(fmt::format("{}: {}", name, run.start_error));
  if (!run.succeeded()) return error(fmt::format("{} failed: {}", name, trim(utf8_lossy(run.err))));
  return {};
}

}  // namespace korvel::pack
