// The two loopback channels of a test copy: the eval port (Tulm), which runs a script in the
// editor page and pictures the window, and the control socket (Loom), which takes rack commands.
// The page agent is put into the editor over the eval port and then called by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "common/json.h"
#include "common/result.h"

namespace korvel::app {

// The version text the embedded page agent carries.
inline constexpr const char* kAgentVersion = "korvel-verify-1";

// Runs the expression in the editor page; its value, or why not.
Result<Json> eval(std::uint64_t tulm_port, std::string_view script);
// A JPEG picture of the test copy's window, when it gives one.
std::optional<std::string> shot(std::uint64_t tulm_port);
// Puts the page agent into the editor page unless it is there already.
Status ensure_agent(std::uint64_t tulm_port);
// Calls the page agent's function `name` with the arguments; re-installs the agent once when the
// page has lost it.
Result<Json> agent(std::uint64_t tulm_port, std::string_view name, const Json& args);
// Sends one command over the control socket and answers its result.
Result<Json> loom(const App& app, std::string_view method, Json params);

// The page agent's source with its version filled in.
std::string agent_source();

}  // namespace korvel::app
