#include "report/wording.h"

#include <utility>

namespace korvel::report {

namespace {

// A phrase of a built-in hint, and what it says on this build. The phrases are whole clauses, so a
// changed hint keeps its own words rather than getting half a replacement.
constexpr std::pair<std::string_view, std::string_view> kReplacements[] = {
    {"Check Contents/Info.plist (CFBundlePackageType BNDL, an executable, an identifier), that the Mach-O exports "
     "GetPluginFactory, bundleEntry and bundleExit,",
     "Check that Contents/x86_64-linux/<name>.so is there and is a 64-bit ELF file, that it exports "
     "GetPluginFactory, ModuleEntry and ModuleExit,"},
};

}  // namespace

std::string this_build_words(std::string_view text) {
  std::string out(text);
  for (const auto& [from, to] : kReplacements) {
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  }
  return out;
}

}  // namespace korvel::report
