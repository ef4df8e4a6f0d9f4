// korvel submit: upload a bundle, compare its signer, ask for a run and follow it.
#include <cstdio>

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/sha256.h"
#include "portal/commands.h"
#include "portal/json_fields.h"
#include "portal/runs.h"
#include "portal/sign.h"
#include "portal/submit.h"

namespace korvel::portal {

namespace {

constexpr const char* kSubmitUsage =
    "usage: korvel submit <bundle.vst3 | folder | bundle.zip | file.korvel> --product <slug> [--test | --release | "
    "--fast] [--film] [--no-wait] [--json]\n"
    "               [--org <slug>] [--server <url>] [--interval <s>] [--timeout <s>]";

bool is_true(const Json& j, const char* key) {
  const Json* m = member(j, key);
  return m && m->is_boolean() && m->get<bool>();
}

}  // namespace

int submit_command(const std::vector<std::string>& arguments) {
  auto args = read_args(arguments, {"--server", "--org", "--product", "--interval", "--timeout"},
                        {"--test", "--release", "--fast", "--plate", "--film", "--no-wait", "--json"});
  if (!args) return report_failure(args.message() + "\n" + kSubmitUsage);
  if (args->positional.empty()) return report_failure(kSubmitUsage);
  if (args->has("--plate"))
    return report_failure("a plate-only submission is not available yet: the portal takes plug-in bundles only");

  std::string kind = "test";
  int kinds = 0;
  for (const char* k : {"--test", "--release", "--fast"})
    if (args->has(k)) {
      ++kinds;
      kind = std::string(k + 2);
    }
  if (kinds > 1) return report_failure("pick one of --test, --release, --fast");
  const bool film = args->has("--film");
  if (film && kind != "release") return report_failure("an evidence film is recorded for release runs only");

  auto session = signed_in(*args);
  if (!session) return report_failure(session.message());
  const auto& [server, auth, org] = *session;
  const bool json = args->has("--json");
  const Say say{json};

  auto prepared = prepare(args->positional.front());
  if (!prepared) return report_failure(prepared.message());
  const std::string product = args->value("--product").value_or(prepared->name);
  auto sha = sha256_file(prepared->zip);
  if (!sha) return report_failure(sha.message());

  const Headers headers{{"x-korvel-cli-version", kVersion},
                        {"authorization", fmt::format("Bearer {}", auth.token)},
                        {"content-type", "application/zip"},
                        {"x-content-sha256", *sha}};
  auto uploaded = request(server, "POST",
                          fmt::format("/v1/orgs/{}/products/{}/bundles", path_segment(org), path_segment(product)),
                          headers, Body::of_file(prepared->zip), std::chrono::seconds(900));
  if (!uploaded) return report_failure(uploaded.message());
  if (uploaded->status != 200 && uploaded->status != 201)
    return report_failure(fmt::format("the upload was refused: {}", api_error(*uploaded)));
  const Json bundle = uploaded->json();
  const std::string hash = text_or(bundle, "bundle_hash", "?");
  say(fmt::format("uploaded  {}  bundle {}", text_or(bundle, "name", "?"), hash.substr(0, 16)));

  auto signers = call(server, auth.token, "GET", fmt::format("/v1/orgs/{}/signers", path_segment(org)));
  if (signers && signers->status == 200) {
    const Json sig = value_or_null(bundle, "signature");
    const bool developer_id = is_true(sig, "signed") && is_true(sig, "valid") && !is_true(sig, "ad_hoc");
    say(fmt::format("signer    {}", signer_match(developer_id, string_at(sig, "team"), signers->json()).text));
  } else {
    say(fmt::format("signer    could not be compared with the registered identities ({})",
                    signers ? api_error(*signers) : signers.message()));
  }

  auto queued = call(server, auth.token, "POST", fmt::format("/v1/orgs/{}/runs", path_segment(org)),
                     Json{{"bundle", value_or_null(bundle, "id")}, {"film", film}, {"kind", kind}, {"product", product}});
  if (!queued) return report_failure(queued.message());
  if (queued->status != 200 && queued->status != 202) {
    std::string recorded;
    const Json refusal = queued->json();
    const Json* err = member(refusal, "error");
    const Json* details = err ? member(*err, "details") : nullptr;
    if (const auto run = details ? string_at(*details, "run") : std::nullopt)
      recorded = fmt::format(" (recorded as {}; it does not count against your allowance)", *run);
    return report_failure(fmt::format("not queued: {}{}", api_error(*queued), recorded));
  }
  const Json run = queued->json();
  const std::string run_id = text_or(run, "id", "?");
  if (is_true(run, "deduplicated"))
    say(fmt::format("queued    {} already exists for this bundle and kind (not run twice)", run_id));
  else
    say(fmt::format("queued    run {} · {}", run_id, kind == "fast" ? "tier 1, fast lane" : kind + " run, full matrix"));

  if (args->has("--no-wait")) {
    if (json) fmt::print("{}\n", json_compact(run));
    return 0;
  }
  auto finished = follow(auth, org, run_id, seconds_option(*args, "--interval", 2),
                         seconds_option(*args, "--timeout", 3600), say, system_clock());
  if (!finished) return report_failure(finished.message());
  if (json) fmt::print("{}\n", json_compact(*finished));
  return run_exit(*finished);
}

}  // namespace korvel::portal
