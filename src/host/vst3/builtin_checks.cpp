// The format checks korvel runs itself when Steinberg's validator is not
// installed, for the Linux bundle layout:
//   <Name>.vst3/Contents/x86_64-linux/<Name>.so
//   <Name>.vst3/Contents/Resources/moduleinfo.json (or Contents/moduleinfo.json)
#include <array>
#include <fstream>

#include <fmt/format.h>

#include "common/files.h"
#include "common/json5.h"
#include "common/text.h"
#include "host/vst3/checks.h"
#include "platform/process.h"

namespace korvel::format {

namespace {

namespace fs = std::filesystem;

// Upper limit on the nm run, so that a stuck tool cannot hold up the checks for good.
constexpr double kNmSeconds = 60;
constexpr std::array<const char*, 3> kEntryPoints = {"GetPluginFactory", "ModuleEntry", "ModuleExit"};

// The error_code overload keeps a path that cannot be examined from throwing; it counts as no
// folder.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The bundle's folder name, also when the path ends in a separator.
std::string bundle_name(const fs::path& bundle) {
  // For "/x/Gain.vst3/" the normalized path still ends in a separator and has an empty filename,
  // so the parent path supplies "Gain.vst3".
  fs::path p = bundle.lexically_normal();
  if (p.filename().empty()) p = p.parent_path();
  return p.filename().string();
}

// Compares the last five characters with ASCII capitals folded to lower case, so "Gain.VST3"
// passes too. The size test comes first because substr would otherwise start from a wrapped
// offset.
bool ends_in_vst3(std::string_view name) {
  static constexpr std::string_view kExt = ".vst3";
  if (name.size() < kExt.size()) return false;
  const auto tail = name.substr(name.size() - kExt.size());
  for (size_t i = 0; i < kExt.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExt[i]) return false;
  }
  return true;
}

// Tests from the outside in and stops at the first failure, so the message names the outermost
// thing that is wrong.
Result<std::string> bundle_layout(const fs::path& bundle) {
  if (!is_dir(bundle)) return error("the bundle is not a folder");
  if (!ends_in_vst3(bundle_name(bundle))) return error("the bundle's name does not end in .vst3");
  if (!is_dir(bundle / "Contents")) return error("there is no Contents folder");
  return std::string("Contents folder present");
}

// An ELF file for x86-64 Linux: the magic 7F 'E' 'L' 'F', 64-bit class, little-endian data.
Result<std::string> elf_executable(const fs::path& file, const std::string& file_name) {
  std::ifstream in;
  // On Linux an ifstream can open a folder and fail only when read, so a folder is never opened
  // and gets the "not there" answer.
  if (!is_dir(file)) in.open(file, std::ios::binary);
  if (!in.is_open() || !in) return error(fmt::format("Contents/x86_64-linux/{} is not there", file_name));
  std::array<char, 6> head{};
  in.read(head.data(), head.size());
  if (in.bad()) return error(fmt::format("Contents/x86_64-linux/{} is not there", file_name));
  // A file shorter than six bytes sets the stream's fail state but not bad, so it gets past the
  // test above; gcount then makes it "not an ELF file".
  const bool elf = in.gcount() == static_cast<std::streamsize>(head.size()) && head[0] == '\x7F' &&
                   head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[4] == 2 && head[5] == 1;
  if (!elf) return error(fmt::format("Contents/x86_64-linux/{} is not an ELF file", file_name));
  return fmt::format("Contents/x86_64-linux/{}, ELF", file_name);
}

// The last whitespace-separated word of a line.
std::string_view last_word(std::string_view line) {
  // An nm line such as "0000000000001139 T ModuleEntry" yields "ModuleEntry". The answer is a view
  // into the caller's text and must not outlive it.
  line = trim(line);
  const auto at = line.find_last_of(" \t");
  return at == std::string_view::npos ? line : line.substr(at + 1);
}

Result<std::string> module_info_file(const fs::path& file) {
  auto bytes = read_file(file);
  if (!bytes) return error(bytes.message());
  return module_info(*bytes);
}

}  // namespace

Result<std::string> module_info(std::string_view text) {
  // The file is JSON5 (the SDK's moduleinfotool writes trailing commas).
  auto parsed = parse_json5(text);
  if (!parsed) return error(fmt::format("not valid JSON5: {}", parsed.message()));
  const Json& doc = *parsed;
  // Answers null both for a missing key and for a document that is not an object, so a top-level
  // array is reported as having no Name. The pointer leads into parsed and is valid only while
  // that lives.
  const auto member = [&](const char* key) -> const Json* {
    if (!doc.is_object()) return nullptr;
    const auto it = doc.find(key);
    return it == doc.end() ? nullptr : &*it;
  };
  const Json* name = member("Name");
  // The type test must precede get_ref, which throws when the value is not a string.
  if (!name || !name->is_string() || name->get_ref<const std::string&>().empty())
    return error("moduleinfo.json has no Name");
  const Json* classes = member("Classes");
  if (!classes || !classes->is_array() || classes->empty()) return error("moduleinfo.json lists no Classes");
  return fmt::format("{} class{}", classes->size(), classes->size() == 1 ? "" : "es");
}

// Lists the dynamic symbols the file defines, leaving out those it merely imports, and looks for
// each required name among them.
Result<std::string> entry_points(const fs::path& executable) {
  platform::ToolOptions options;
  options.timeout_seconds = kNmSeconds;
  const auto run = platform::run_tool({"nm", "-D", "--defined-only", executable.string()}, options);
  if (!run.started) return error(fmt::format("nm: {}", run.start_error));
  std::vector<std::string_view> missing;
  const auto lines = split(run.out, '\n');
  for (const char* name : kEntryPoints) {
    bool found = false;
    // Compares whole words, so a longer symbol that merely contains "ModuleExit" does not count.
    for (const auto& line : lines) found = found || last_word(line) == name;
    if (!found) missing.push_back(name);
  }
  // Names are gathered before failing, so one message lists every missing entry point.
  if (!missing.empty()) return error(fmt::format("not exported: {}", fmt::join(missing, ", ")));
  return fmt::format("{} exported", fmt::join(kEntryPoints, ", "));
}

// Runs the checks in order and records each result in the outcome. A failed layout ends the run,
// because the later steps build their paths from the bundle's name and Contents folder.
Outcome builtin_checks(const fs::path& bundle) {
  Outcome o;
  o.engine = "builtin";
  const auto layout = bundle_layout(bundle);
  o.checks.push_back(check("bundle layout", layout));
  if (!layout) return o;

  const std::string name = bundle_name(bundle);
  // The layout check has established that the name ends in a five-character extension, so the
  // subtraction cannot wrap: "Gain.vst3" gives "Gain.so".
  const std::string so = name.substr(0, name.size() - 5) + ".so";
  const fs::path executable = bundle / "Contents" / "x86_64-linux" / so;
  const auto elf = elf_executable(executable, so);
  o.checks.push_back(check("executable", elf));
  // nm is started only for a file that passed the ELF test; otherwise the report has no entry for
  // the entry points.
  if (elf) o.checks.push_back(check("entry points", entry_points(executable)));

  std::error_code ec;
  fs::path info = bundle / "Contents" / "Resources" / "moduleinfo.json";
  // The Resources copy wins when both exist; the one directly in Contents is only a fallback.
  if (!fs::exists(info, ec)) info = bundle / "Contents" / "moduleinfo.json";
  if (fs::exists(info, ec))
    o.checks.push_back(check("moduleinfo.json", module_info_file(info)));
  else
    o.warnings.push_back("no moduleinfo.json: hosts must load the binary to list its classes");

  // Runs whatever the executable and moduleinfo.json checks found, so each bundle with a good
  // layout gets this entry.
  o.checks.push_back(check("class factory", class_factory(bundle)));
  return o;
}

}  // namespace korvel::format
