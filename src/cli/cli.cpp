#include "cli/cli.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/calibrate.h"
#include "cli/check_command.h"
#include "cli/feature_help.h"
#include "cli/init.h"
#include "cli/merge.h"
#include "cli/options.h"
#include "cli/report_command.h"
#include "cli/selftest.h"
#include "cli/usage.h"
#include "common/build_info.h"
#include "common/fail.h"
#include "host/format.h"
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

[[noreturn]] void usage() {
  std::fflush(stdout);
  fmt::print(stderr, "{}\n", usage_text());
  std::exit(2);
}

std::string version_line() {
  const std::string hash = builtin_suite_hash(false);
  return fmt::format("korvel {} (suite {} v{} {}, checks {})", kVersion, kSuiteName, kSuiteVersion,
                     hash.substr(0, 8), host::targets_text());
}

// What the shell's completion asks for: the commands, a command's options, the features --only
// takes, the targets. Hidden from the usage; the words come from the program, so they never go stale.
int complete(const Args& args) {
  const std::string what = args.empty() ? "" : args.front();
  std::vector<std::string> words;
  if (what == "commands") {
    for (std::string_view n : command_names()) words.emplace_back(n);
  } else if (what == "options" && args.size() == 2) {
    for (std::string_view o : command_options(args[1])) words.emplace_back(o);
  } else if (what == "features") {
    for (const auto suite : {builtin_suite(), stress_suite(), claims_suite()})
      for (const SuiteEntry& e : suite) words.emplace_back(e.id);
  } else if (what == "targets") {
    for (const host::Format* format : host::formats()) words.emplace_back(format->target);
  } else {
    return 2;
  }
  for (const std::string& w : words) fmt::print("{}\n", w);
  return 0;
}

// A command's help, or the page of a built-in feature named by its slug or its name.
int help(const std::string& name) {
  if (auto text = command_help(name)) {
    fmt::print("{}\n", *text);
    return 0;
  }
  if (auto page = feature_page(name)) {
    fmt::print("{}", *page);
    return 0;
  }
  std::string commands;
  for (std::string_view n : command_names()) commands += (commands.empty() ? "" : ", ") + std::string(n);
  std::string features;
  for (const std::string& s : feature_slugs()) features += (features.empty() ? "" : ", ") + s;
  fail(fmt::format("no command or feature called \"{}\"; the commands are: {}; the features are: {}", name, commands,
                   features));
}

int check_family(const std::string& command, const Args& args) {
  auto parsed = parse_check_args(args);
  if (!parsed) fail(parsed.message());
  if (parsed->opts.installed) {
    if (command != "check") fail(fmt::format("--installed goes with check, not {}", command));
    if (!parsed->opts.bundle.empty())
      fail(fmt::format("--installed checks the places hosts look in and takes no path: {}", parsed->opts.bundle));
  } else if (parsed->opts.bundle.empty()) {
    usage();
  }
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

  if (command == "help" && rest.size() == 1) return help(rest.front());
  if (command == "--help" || command == "-h" || command == "help") {
    fmt::print("{}\n", usage_text());
    return 0;
  }
  if (command == "__complete") return complete(rest);
  for (const std::string& a : rest)
    if ((a == "--help" || a == "-h") && command_help(command)) return help(command);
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
