#include "report/wording.h"

#include <span>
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

// A phrase of a built-in text that speaks of VST3, and what it says in a CLAP plug-in's report.
constexpr std::pair<std::string_view, std::string_view> kFormatPhrases[] = {
    {"The bundle is not a well-formed VST3. Check Contents/Info.plist (CFBundlePackageType BNDL, an executable, an "
     "identifier), that the Mach-O exports GetPluginFactory, bundleEntry and bundleExit, that moduleinfo.json (if you "
     "ship one) is valid, and that the factory lists at least one audio class with a unique, non-zero id and a name.",
     "The plug-in is not a well-formed CLAP. Check that it is a 64-bit ELF file exporting clap_entry, that its "
     "factory lists each plug-in once with an id, a name and a main category among its features, and that its "
     "parameters, state, lifecycle and calls to its host keep CLAP's rules."},
    {"The bundle is a well-formed VST3", "The plug-in is a well-formed CLAP"},
    {"the VST3 format validator is run", "the CLAP format validator is run"},
    {"Check that the bundle's moduleinfo and binary match, that the factory returns the class,",
     "Check that the plug-in factory lists the plug-in and creates it,"},
    {"and that restore also updates the controller side.", "and that state.load also updates what the editor shows."},
    {"Guard what setState, setParamNormalized and the editor share with process:",
     "Guard what state.load, the parameters' main-thread calls and the editor share with process:"},
    {"in setupProcessing and setActive, every time.", "in activate, every time."},
    {"answer kResultFalse for a state you cannot read", "answer false from state.load for a state you cannot read"},
    {"Answer setBusArrangements with kResultFalse for what you cannot do and keep your own choice readable by "
     "getBusArrangement;",
     "List in clap.audio-ports only the ports and channel counts you can run, and keep that list while active;"},
    {"Hand parameter changes back through the output parameter changes of process, and make restartComponent, "
     "performEdit and setDirty calls from the UI thread (a timer of the editor or the controller).",
     "Hand parameter changes back through the output events of process, and make every host call CLAP marks "
     "[main-thread] on the main thread (from on_main_thread, after request_callback)."},
    {"Process exactly numSamples samples,", "Process exactly frames_count samples,"},
    {"Read every point of each queue (or at least the last),",
     "Read every parameter event of the block (or at least the last),"},
};

// The same phrases as an LV2 plug-in's report says them (its format is the one described in Turtle).
constexpr std::pair<std::string_view, std::string_view> kTurtleFormatPhrases[] = {
    {"The bundle is not a well-formed VST3. Check Contents/Info.plist (CFBundlePackageType BNDL, an executable, an "
     "identifier), that the Mach-O exports GetPluginFactory, bundleEntry and bundleExit, that moduleinfo.json (if you "
     "ship one) is valid, and that the factory lists at least one audio class with a unique, non-zero id and a name.",
     "The bundle is not a well-formed LV2 bundle. Check that every Turtle file parses, that each plug-in's binary is a "
     "64-bit ELF file whose lv2_descriptor lists its URI, that its ports are indexed 0 to n-1 with unique symbols and "
     "defaults within their range, that it requires only features a host provides, that a UI's binary exports "
     "lv2ui_descriptor, and that its state and lifecycle keep LV2's rules."},
    {"The bundle is a well-formed VST3", "The bundle is a well-formed LV2 bundle"},
    {"the VST3 format validator is run", "the LV2 format validator is run"},
    {"Check that the bundle's moduleinfo and binary match, that the factory returns the class,",
     "Check that the bundle's Turtle and binary agree, that lv2_descriptor lists the plug-in and instantiate makes it,"},
    {"and that restore also updates the controller side.", "and that restore also updates what the UI shows."},
    {"Guard what setState, setParamNormalized and the editor share with process:",
     "Guard what restore, the control ports and the UI share with run():"},
    {"in setupProcessing and setActive, every time.", "in instantiate and activate, every time."},
    {"answer kResultFalse for a state you cannot read", "return an error status from restore for a state you cannot read"},
    {"Answer setBusArrangements with kResultFalse for what you cannot do and keep your own choice readable by "
     "getBusArrangement;",
     "Describe in your Turtle only the ports you run, and run with every one of them connected;"},
    {"Hand parameter changes back through the output parameter changes of process, and make restartComponent, "
     "performEdit and setDirty calls from the UI thread (a timer of the editor or the controller).",
     "Report what run() finds through output ports, hand slow work to worker:schedule, and make the instantiation "
     "class's calls (instantiate, activate, deactivate, cleanup) only from the host's main thread."},
    {"Process exactly numSamples samples,", "Process exactly sample_count samples,"},
    {"Read every point of each queue (or at least the last),",
     "Read the control inputs at every run() (a host may change them between any two runs),"},
};

// Each format whose reports put its own words in the place of VST3's, by the first half of its target.
constexpr std::pair<std::string_view, std::span<const std::pair<std::string_view, std::string_view>>> kPhrasesOf[] = {
    {"clap", kFormatPhrases},
    {"lv2", kTurtleFormatPhrases},
};

std::string replaced(std::string_view text, std::span<const std::pair<std::string_view, std::string_view>> table) {
  std::string out(text);
  for (const auto& [from, to] : table) {
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  }
  return out;
}

}  // namespace

std::string this_build_words(std::string_view text) { return replaced(text, kReplacements); }

std::string words_for(std::string_view text, std::string_view target) {
  const std::string_view id = target.substr(0, target.find('-'));
  for (const auto& [format, phrases] : kPhrasesOf)
    if (format == id) return this_build_words(replaced(text, phrases));
  return this_build_words(text);
}

}  // namespace korvel::report
