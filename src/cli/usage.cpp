#include "cli/usage.h"

#include <initializer_list>

#include <fmt/format.h>

#include "common/build_info.h"

namespace korvel::cli {

namespace {

struct Option {
  std::string_view flag;  // as typed, with its value: "--only <feature>"
  std::string_view line;  // what it does
};

struct Command {
  std::vector<std::string_view> names;  // the commands this synopsis covers
  std::string synopsis;                 // its lines of the full usage, each starting "  korvel"
  std::vector<Option> options;
  std::string_view example;
};

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {{"check"},
       "  korvel check <bundle.vst3 | plug-in.clap | bundle.lv2 | folder> [--plate <folder>] [--chord <notes>] [--profile <file>] [--class <id | all>] [--only <feature>]...\n"
       "               [--features <dir>] [--target <format-os> | --all-targets] [--json <file>] [--junit <file>] [--video <file.mp4>] [--jobs <n>]\n"
       "               [--shard <k/n>] [--stress] [--claims] [--strict]\n"
       "  korvel check --installed [the options of a folder]   every plug-in installed where hosts look, as one folder",
       {{"--plate <folder>", "also run the plate features on the Korvel Rack plates of the folder"},
        {"--chord <notes>", "the notes held in the scenarios that play a chord"},
        {"--profile <file>", "a JSON profile that raises budgets and limits for this plug-in"},
        {"--class <id | all>", "check one class of a bundle by its id (hex for VST3, the plug-in id for CLAP, the URI for LV2), or every class"},
        {"--only <feature>", "run only this feature (tier 1, stress or claims); give it again for more"},
        {"--features <dir>", "run the .feature files of the folder instead of the built-in ones"},
        {"--target <format-os>", "check only the plug-ins of this target (this build checks vst3-linux, clap-linux and lv2-linux)"},
        {"--all-targets", "check the plug-ins of every target this build checks (the default)"},
        {"--json <file>", "write the journal, the record of the run"},
        {"--junit <file>", "write the scenarios as JUnit XML"},
        {"--video <file.mp4>", "film the run with the editor open (needs ffmpeg and a display)"},
        {"--jobs <n>", "scenarios run at once (1 to 1024; default the usable cores)"},
        {"--shard <k/n>", "check the k-th of n shares of a folder's bundles"},
        {"--installed", "instead of a path, check every plug-in where hosts look (~/.vst3, /usr/lib/vst3, CLAP_PATH, ~/.clap, LV2_PATH, /usr/lib/lv2, ...)"},
        {"--stress", "run the stress features after the selected ones"},
        {"--claims", "run the claims features after those: the plug-in's reported latency, tail and the like against its sound"},
        {"--strict", "a warning fails, as a failure does (warnings and not applicable never change the exit status otherwise)"}},
       "korvel check ~/.vst3/Gain.vst3 --json journal.json"},
      {{"merge"},
       "  korvel merge <journal.json>... --json <file> [--junit <file>]\n"
       "                                    one aggregate journal (and JUnit file) from the journals of a check's shards",
       {{"--json <file>", "write the aggregate journal"}, {"--junit <file>", "write the scenarios as JUnit XML"}},
       "korvel merge shard-1.json shard-2.json --json all.json"},
      {{"selftest"},
       "  korvel selftest <bundle.vst3 | plug-in.clap | bundle.lv2> [--plate <folder>] [--jobs <n>]",
       {{"--plate <folder>", "also inject faults into the plate features"},
        {"--jobs <n>", "scenarios run at once"}},
       "korvel selftest build/fixtures/Gain.vst3"},
      {{"steps"}, "  korvel steps", {}, "korvel steps"},
      {{"init"},
       "  korvel init <dir> [--stress] [--claims]  write the ten built-in tests (and the stress and claims ones) to a folder, for --features",
       {{"--force", "write over feature files that are there"},
        {"--stress", "write the stress features too"},
        {"--claims", "write the claims features too"}},
       "korvel init my-features"},
      {{"calibrate"},
       "  korvel calibrate <bundle.vst3 | plug-in.clap | bundle.lv2>  run the noisy measures again and again and print how far they spread (KORVEL_RUNS, default 6)",
       {}, "korvel calibrate Gain.vst3"},
      {{"pack"},
       "  korvel pack <bundle.vst3 | plug-in.clap | bundle.lv2 | folder> --name <name> --version <x.y.z> [-o <file.korvel>]\n"
       "  korvel pack <bundle.vst3 | plug-in.clap | bundle.lv2 | folder> --bare [--name <name>] [--version <x.y.z>] [-o <file.zip>]\n"
       "                                    the bare bundle zip the portal takes, with <file.zip>.manifest.json (hash, signature) beside it",
       {{"--name <name>", "the product's name"},
        {"--version <x.y.z>", "the product's version"},
        {"--bare", "the bare bundle zip the portal takes"},
        {"-o <file>", "where the pack goes"}},
       "korvel pack Gain.vst3 --name Gain --version 1.0.0 -o gain.korvel"},
      {{"verify"}, "  korvel verify <file.korvel>       check a pack's targets against its manifest", {},
       "korvel verify gain.korvel"},
      {{"unpack"}, "  korvel unpack <file.korvel> <folder>", {}, "korvel unpack gain.korvel out"},
      {{"report"},
       "  korvel report <journal.json> [--out report.html] [--json report.json] [--badge badge.svg [--tested]] [--bundle <name>] [--class <id>]\n"
       "                                    the shareable report, and the Korvel Verified badge for a passing run, from a --json journal\n"
       "  korvel report <journal.json> --out-dir <folder> [--tested]\n"
       "                                    every check's report, report JSON and badge, and index.html, the run's overview",
       {{"--out <file>", "write the HTML report"},
        {"--json <file>", "write the report JSON"},
        {"--badge <file>", "write the badge of a passing run"},
        {"--tested", "the badge reads tested instead of verified"},
        {"--bundle <name>", "the report of this bundle of an aggregate journal"},
        {"--class <id>", "the report of this class of an aggregate journal"},
        {"--out-dir <folder>", "every check's report and badge, and the overview"}},
       "korvel report journal.json --out report.html"},
      {{"login"},
       "  korvel login [--server <url>]     sign in with a device code; the token is kept 0600 under ~/.config/korvel",
       {{"--server <url>", "the portal (else KORVEL_SERVER)"}}, "korvel login"},
      {{"logout", "whoami"}, "  korvel logout | whoami [--server <url>]",
       {{"--server <url>", "the portal (else KORVEL_SERVER)"}}, "korvel whoami"},
      {{"submit"},
       "  korvel submit <bundle.vst3 | folder | file.zip | file.korvel> --product <slug> [--test | --release | --fast] [--film] [--no-wait] [--json]",
       {{"--product <slug>", "the product on the portal"},
        {"--test", "a test run"},
        {"--release", "a release run"},
        {"--fast", "a fast run"},
        {"--film", "ask for the film"},
        {"--no-wait", "return once the run is queued"},
        {"--json", "print the run as JSON"}},
       "korvel submit Gain.vst3 --product gain --test"},
      {{"status", "runs"},
       "  korvel status <run> [--watch] [--json]     korvel runs [--product <slug>] [--limit <n>]\n"
       "                                    (server: --server, KORVEL_SERVER, else " +
           std::string(kDefaultPortal) + "; KORVEL_TOKEN for CI)",
       {{"--watch", "follow the run until it ends"},
        {"--json", "print as JSON"},
        {"--product <slug>", "the runs of one product"},
        {"--limit <n>", "at most n runs"},
        {"--server <url>", "the portal (else KORVEL_SERVER)"}},
       "korvel runs --product gain --limit 5"},
      {{"sign"},
       "  korvel sign <bundle.vst3> [--team <TEAMID>]   checks the bundle's signature against your registered identity; never signs",
       {{"--team <TEAMID>", "the team identity to check against"}}, "korvel sign Gain.vst3"},
      {{"update"}, "  korvel update [--check] [--apply] [--manifest <file|url>]",
       {{"--check", "say whether a newer korvel is published"},
        {"--apply", "install it"},
        {"--manifest <file|url>", "the release manifest to read"}},
       "korvel update --check"},
  };
  return table;
}

const Command* find(std::string_view name) {
  for (const Command& c : commands())
    for (std::string_view n : c.names)
      if (n == name) return &c;
  return nullptr;
}

}  // namespace

std::string usage_text() {
  std::string text = "usage:\n";
  for (const Command& c : commands()) text += c.synopsis + "\n";
  return text + "  korvel --version | --help";
}

std::optional<std::string> command_help(std::string_view name) {
  const Command* c = find(name);
  if (c == nullptr) return std::nullopt;
  std::string text = "usage:\n" + c->synopsis + "\n";
  if (!c->options.empty()) {
    text += "\noptions:\n";
    for (const Option& o : c->options) text += fmt::format("  {:<24}{}\n", o.flag, o.line);
    text += fmt::format("  {:<24}{}\n", "-h, --help", "this help");
  }
  return text + fmt::format("\nexample:\n  {}", c->example);
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const Command& c : commands()) names.insert(names.end(), c.names.begin(), c.names.end());
  return names;
}

std::vector<std::string_view> command_options(std::string_view name) {
  std::vector<std::string_view> flags;
  if (const Command* c = find(name))
    for (const Option& o : c->options) flags.push_back(o.flag.substr(0, o.flag.find(' ')));
  return flags;
}

}  // namespace korvel::cli
