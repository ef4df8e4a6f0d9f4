#include "portal/sign.h"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "inspect/discovery.h"
#include "inspect/signature.h"
#include "platform/process.h"
#include "portal/client.h"
#include "portal/commands.h"
#include "portal/creds.h"
#include "portal/json_fields.h"
#include "portal/submit.h"

namespace korvel::portal {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSignUsage =
    "usage: korvel sign <bundle.vst3> [--org <slug>] [--server <url>]\n"
    "       korvel sign <bundle.vst3> --team <TEAMID>     (compare with a Team ID you name, no account needed)\n"
    "  korvel never signs: it checks the signature the bundle already has against your registered signing "
    "identities.";

}  // namespace

SignerMatch signer_match(bool developer_id, const std::optional<std::string>& team, const Json& signers,
                         const std::string& now) {
  std::vector<const Json*> usable;
  if (const Json* list = member(signers, "signers"); list && list->is_array())
    for (const auto& s : *list) {
      const auto status = string_at(s, "status");
      if (string_at(s, "kind") == "apple_team" && (status == "registered" || status == "pinned")) usable.push_back(&s);
    }
  std::string registered;
  if (usable.empty()) {
    registered = "no Apple Team ID is registered";
  } else {
    for (const Json* s : usable) registered += (registered.empty() ? "" : ", ") + text_or(*s, "identifier", "?");
    registered = "registered: " + registered;
  }

  if (!developer_id || !team)
    return {fmt::format("the bundle has no valid Developer ID signature ({}); a release run needs one", registered),
            false};
  for (const Json* s : usable) {
    if (string_at(*s, "identifier") != team) continue;
    const auto expires = string_at(*s, "expires_at");
    if (expires && *expires < now)
      return {fmt::format("team {} is registered but the identity expired {}; rotate it first", *team, *expires),
              false};
    return {fmt::format("team {} matches your registered identity ({})", *team, text_or(*s, "status", "registered")),
            true};
  }
  return {fmt::format("team {} is NOT a registered identity of this organisation ({})", *team, registered), false};
}

SignerMatch signer_match(bool developer_id, const std::optional<std::string>& team, const Json& signers) {
  return signer_match(developer_id, team, signers, iso_now());
}

int sign_command(const std::vector<std::string>& arguments) {
  auto args = read_args(arguments, {"--server", "--org", "--team"}, {"--json"});
  if (!args) return report_failure(args.message() + "\n" + kSignUsage);
  if (args->positional.empty()) return report_failure(kSignUsage);
  const std::string input = args->positional.front();

  std::error_code ec;
  if (!fs::exists(input, ec)) return report_failure(fmt::format("{} does not exist", input));
  std::string trimmed = input;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto bundles = inspect::bundles_in(trimmed, 2);
  if (bundles.size() != 1)
    return report_failure(fmt::format("{}: exactly one .vst3 bundle is needed ({} found)", input, bundles.size()));
  const fs::path bundle = bundles.front();

  const auto sig = signature::read(bundle);
  bool valid = false;
  if (sig.is_signed) valid = platform::run_tool({"codesign", "--verify", "--deep", "--strict", bundle.string()}).succeeded();
  const bool developer_id = valid && !sig.ad_hoc;

  Json signers;
  if (const auto team = args->value("--team")) {
    signers = Json{{"signers", Json::array({Json{{"kind", "apple_team"}, {"identifier", *team}, {"status", "registered"}}})}};
  } else {
    auto server = server_of(*args);
    if (!server) return report_failure(server.message());
    auto auth = auth_for(*args, *server);
    if (!auth) return report_failure(auth.message() + " (or name a Team ID with --team)");
    auto org = org_of(*auth);
    if (!org) return report_failure(org.message());
    auto resp = call(*server, auth->token, "GET", fmt::format("/v1/orgs/{}/signers", path_segment(*org)));
    if (!resp) return report_failure(resp.message());
    if (resp->status != 200) return report_failure(api_error(*resp));
    signers = resp->json();
  }

  const auto match = signer_match(developer_id, sig.team, signers);
  if (args->has("--json")) {
    fmt::print("{}\n", json_compact(Json{{"detail", match.text},
                                         {"matches_registered_identity", match.matches},
                                         {"signature", signature::json(sig)},
                                         {"signature_valid", valid}}));
  } else {
    fmt::print("signature  {}\n", signature::describe(sig));
    fmt::print("integrity  {}\n", !sig.is_signed ? "not signed"
                                  : valid        ? "the signature verifies"
                                                 : "the signature does NOT verify: the bundle changed after it was signed");
    fmt::print("identity   {}\n", match.text);
    fmt::print("korvel did not sign anything; your credentials stayed on this machine\n");
  }
  return match.matches ? 0 : 1;
}

}  // namespace korvel::portal
