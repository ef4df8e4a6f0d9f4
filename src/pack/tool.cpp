#include <fmt/format.h>

#include "common/files.h"
#include "common/text.h"
#include "common/utf8.h"
#include "pack/pack.h"
#include "platform/process.h"

namespace korvel::pack {

namespace {

// A tool's complaint on one line: its lines trimmed and joined by blanks.
std::string one_line(std::string_view text) {
  std::string out;
  for (const auto& line : split(text, '\n')) {
    const auto part = trim(line);
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

}  // namespace

Status run_tool(const std::vector<std::string>& argv, const std::string& name,
                const std::optional<std::filesystem::path>& cwd) {
  platform::ToolOptions options;
  options.cwd = cwd;
  const auto run = platform::run_tool(argv, options);
  if (!run.started) return error(fmt::format("{}: {}", name, run.start_error));
  if (!run.succeeded()) {
    // zip says why on standard output; the others on standard error.
    const std::string said = one_line(utf8_lossy(run.err));
    return error(fmt::format("{} failed: {}", name, said.empty() ? one_line(utf8_lossy(run.out)) : said));
  }
  return {};
}

Status zip_into(const std::filesystem::path& out, const std::vector<std::string>& members,
                const std::filesystem::path& cwd) {
  PendingFile archive(out, ".zip");
  std::vector<std::string> argv = {"zip", "-qry", archive.temporary().string()};
  argv.insert(argv.end(), members.begin(), members.end());
  if (auto zipped = run_tool(argv, "zip", cwd); !zipped) {
    std::string message = zipped.message();
    const std::string tmp = archive.temporary().string();
    for (auto at = message.find(tmp); at != std::string::npos; at = message.find(tmp, at + 1))
      message.replace(at, tmp.size(), out.string());
    return error(message);
  }
  return archive.commit();
}

}  // namespace korvel::pack
