// The command line's usage, in one table: `korvel help` prints every command's synopsis, and
// `korvel help <command>`, `korvel <command> --help` and `-h` print one command's synopsis, its
// options with a line each, and an example. The man page is made from the same output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::cli {

// The full usage: "usage:" and every command's synopsis.
std::string usage_text();

// One command's help, or none for a name that is not a command.
std::optional<std::string> command_help(std::string_view command);

// The names of the commands, in the order of the usage.
std::vector<std::string_view> command_names();

// The options of one command ("--only", "--json", ...); empty for a name that is not a command.
std::vector<std::string_view> command_options(std::string_view command);

}  // namespace korvel::cli
