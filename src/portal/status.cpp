// status and runs: one run, now or until it ends, and the list of recent runs.
#include <cstdio>

#include <fmt/format.h>

#include "portal/commands.h"
#include "portal/json_fields.h"
#include "portal/runs.h"
#include "portal/submit.h"

namespace korvel::portal {

namespace {

constexpr const char* kStatusUsage = "usage: korvel status <run> [--watch] [--json] [--org <slug>] [--server <url>]";

std::string normalise_run_id(std::string id) {
  while (id.rfind("r-", 0) == 0) id.erase(0, 2);
  while (id.rfind('r', 0) == 0) id.erase(0, 1);
  return "r-" + id;
}

unsigned long long limit_of(const Args& args) {
  const auto text = args.value("--limit");
  if (!text || text->empty() || text->size() > 19) return 20;
  unsigned long long v = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return 20;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

}  // namespace

int status_command(const std::vector<std::string>& arguments) {
  auto args = read_args(arguments, {"--server", "--org", "--interval", "--timeout"}, {"--watch", "--json"});
  if (!args) return report_failure(args.message() + "\n" + kStatusUsage);
  if (args->positional.empty()) return report_failure(kStatusUsage);
  const std::string run_id = normalise_run_id(args->positional.front());

  auto session = signed_in(*args);
  if (!session) return report_failure(session.message());
  const auto& [server, auth, org] = *session;
  const bool json = args->has("--json");

  Json run;
  if (args->has("--watch")) {
    auto finished = follow(auth, org, run_id, seconds_option(*args, "--interval", 2),
                           seconds_option(*args, "--timeout", 3600), Say{json}, system_clock());
    if (!finished) return report_failure(finished.message());
    run = std::move(*finished);
  } else {
    auto resp = call(server, auth.token, "GET", fmt::format("/v1/orgs/{}/runs/{}", path_segment(org), path_segment(run_id)));
    if (!resp) return report_failure(resp.message());
    if (resp->status != 200) return report_failure(api_error(*resp));
    run = resp->json();
    const Say say{json};
    for (const auto& line : describe_run(run, server)) say(line);
  }
  if (json) {
    fmt::print("{}\n", json_compact(run));
    std::fflush(stdout);
  }
  return run_exit(run);
}

int runs_command(const std::vector<std::string>& arguments) {
  auto args = read_args(arguments, {"--server", "--org", "--product", "--limit"}, {"--json"});
  if (!args) return report_failure(args.message());
  auto session = signed_in(*args);
  if (!session) return report_failure(session.message());
  const auto& [server, auth, org] = *session;

  std::string path = fmt::format("/v1/orgs/{}/runs?limit={}", path_segment(org), limit_of(*args));
  if (const auto product = args->value("--product")) path += fmt::format("&product={}", path_segment(*product));
  auto resp = call(server, auth.token, "GET", path);
  if (!resp) return report_failure(resp.message());
  if (resp->status != 200) return report_failure(api_error(*resp));
  const Json answer = resp->json();

  if (args->has("--json")) {
    fmt::print("{}\n", json_compact(answer));
    return 0;
  }
  const Json* runs = member(answer, "runs");
  if (!runs || !runs->is_array() || runs->empty()) {
    fmt::print("no runs yet\n");
    return 0;
  }
  for (const auto& run : *runs)
    fmt::print("{:<10} {:<8} {:<10} {:<6} {}\n", text_or(run, "id", "?"), text_or(run, "kind", "?"),
               text_or(run, "status", "?"), text_or(run, "verdict", "-"), text_or(run, "product", "?"));
  return 0;
}

}  // namespace korvel::portal
