#include "cli/cli.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/calibrate.h"
#include "cli/check_command.h"
#include "cli/init.h"
#include "cli/merge.h"
#include "cli/options.h"
#include "cli/report_command.h"
#include "cli/selftest.h"
#include "common/build_info.h"
#include "common/fail.h"
#include "pack/pack.h"
#include "platform/fork_server.h"
#include "platform/window.h"
#include "portal/commands.h"
#include "rig/step_table.h"
#include "run/class_list.h"
#include "run/folder_check.h"
#include "run/interrupt.h"
#include "run/run_one.h"
#include "run/suite.h"
#include "update/update.h"

namespace korvel::cli {

namespace {

using Args = std::vector<std::string>;

std::string usage_text() {
  return R"(usage:
  korvel check <bundle.vst3 | folder> [--plate <folder>] [--chord <notes>] [--profile <file>] [--class <hex | all>] [--only <feature>]...
               [--features <dir>] [--target <format-os> | --all-targets] [--json <file>] [--junit <file>] [--video <file.mp4>] [--jobs <n>]
               [--shard <k/n>] [--stress]
  korvel merge <journal.json>... --json <file> [--junit <file>]
                                    one aggregate journal (and JUnit file) from the journals of a check's shards
  korvel selftest <bundle.vst3> [--plate <folder>] [--jobs <n>]
  korvel steps
  korvel init <dir> [--stress]      write the ten built-in tests (and the stress ones) to a folder, for --features
  korvel calibrate <bundle.vst3>    run the noisy measures again and again and print how far they spread (KORVEL_RUNS, default 6)
  korvel pack <bundle.vst3 | folder> --name <name> --version <x.y.z> [-o <file.korvel>]
  korvel pack <bundle.vst3 | folder> --bare [--name <name>] [--version <x.y.z>] [-o <file.zip>]
                                    the bare bundle zip the portal takes, with <file.zip>.manifest.json (hash, signature) beside it
  korvel verify <file.korvel>       check a pack's targets against its manifest
  korvel unpack <file.korvel> <folder>
  korvel report <journal.json> [--out report.html] [--json report.json] [--badge badge.svg [--tested]] [--bundle <name>] [--class <id>]
                                    the shareable report, and the Korvel Verified badge for a passing run, from a --json journal
  korvel report <journal.json> --out-dir <folder> [--tested]
                                    every check's report, report JSON and badge, and index.html, the run's overview
  korvel login [--server <url>]     sign in with a device code; the token is kept 0600 under ~/.config/korvel
  korvel logout | whoami [--server <url>]
  korvel submit <bundle.vst3 | folder | file.zip | file.korvel> --product <slug> [--test | --release | --fast] [--film] [--no-wait] [--json]
  korvel status <run> [--watch] [--json]     korvel runs [--product <slug>] [--limit <n>]
                                    (server: --server, KORVEL_SERVER, else )" + std::string(kDefaultPortal) + R"(; KORVEL_TOKEN for CI)
  korvel sign <bundle.vst3> [--team <TEAMID>]   checks the bundle's signature against your registered identity; never signs
  korvel update [--check] [--apply] [--manifest <file|url>]
  korvel --version | --help)";
}

[[noreturn]] void usage() {
  std::fflush(stdout);
  fmt::print(stderr, "{}\n", usage_text());
  std::exit(2);
}

std::string version_line() {
  const std::string hash = builtin_suite_hash(false);
  return fmt::format("korvel {} (suite {} v{} {}, checks {})", kVersion, kSuiteName, kSuiteVersion,
                     hash.substr(0, 8), kTarget);
}

int check_family(const std::string& command, const Args& args) {
  auto parsed = parse_check_args(args);
  if (!parsed) fail(parsed.message());
  if (parsed->opts.bundle.empty()) usage();
  if (auto ok = validate_check_args(*parsed); !ok) fail(ok.message());
  if (command == "check") return check_command(*parsed);
  if (every_class(parsed->opts)) fail(fmt::format("--class all goes with check, not {}", command));
  if (parsed->opts.shard) fail(fmt::format("--shard goes with check, not {}", command));
  if (command == "run-one") run_one(parsed->opts, parsed->feature, parsed->scenario);
  if (command == "selftest") return selftest(parsed->opts);
  if (command == "calibrate") return calibrate(parsed->opts);
  usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  const std::string command = argv[1];
  const Args rest(argv + 2, argv + argc);
  // The commands that run scenario children fork them from a server made now, while this is the
  // only thread: a child then starts without loading this program again. Their children open editor
  // windows one after another, on a display that would reset each time the last of them closes and
  // turn the next one away: this process keeps it up while it runs.
  std::optional<platform::DisplayHold> display;
  if (command == "check" || command == "selftest" || command == "calibrate") {
    (void)platform::fork_server::start(argc, argv, &main);
    display.emplace();
  }
  // A stop from outside ends what this program started; the children themselves die with it.
  if (command != "run-one" && command != "list-classes")
    interrupt::arm(command == "check" || command == "selftest" || command == "calibrate");

  if (command == "--help" || command == "-h" || command == "help") {
    fmt::print("{}\n", usage_text());
    return 0;
  }
  if (command == "--version" || command == "-V" || command == "version") {
    fmt::print("{}\n", version_line());
    return 0;
  }
  if (command == "steps") {
    fmt::print("{}", steps::listing());
    return 0;
  }
  if (command == "init") return init_command(rest);
  if (command == "update") return update::command(rest);
  if (command == "report") return report_command(rest);
  if (command == "merge") return merge_command(rest);
  if (command == "pack") return pack::pack_command(rest);
  if (command == "verify") return pack::verify_command(rest);
  if (command == "unpack") return pack::unpack_command(rest);
  if (command == "login") return portal::login_command(rest);
  if (command == "logout") return portal::logout_command(rest);
  if (command == "whoami") return portal::whoami_command(rest);
  if (command == "submit") return portal::submit_command(rest);
  if (command == "status") return portal::status_command(rest);
  if (command == "runs") return portal::runs_command(rest);
  if (command == "sign") return portal::sign_command(rest);
  if (command == "list-classes" && rest.size() == 1) list_classes_child(rest.front());
  return check_family(command, rest);
}

}  // namespace korvel::cli
