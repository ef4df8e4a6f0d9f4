// logout and whoami: ending a sign-in and showing who a token belongs to.
#include <fmt/format.h>

#include "portal/client.h"
#include "portal/commands.h"
#include "portal/creds.h"
#include "portal/json_fields.h"

namespace korvel::portal {

int logout_command(const std::vector<std::string>& arguments) {
  auto args = read_args(arguments, {"--server"}, {});
  if (!args) return report_failure(args.message());
  auto server = server_of(*args);
  if (!server) return report_failure(server.message());

  Json doc = load_creds();
  const Json* record = member(doc["servers"], server->c_str());
  const auto token = record ? string_at(*record, "token") : std::nullopt;
  if (!token) {
    fmt::print("not logged in to {}; nothing to do\n", *server);
    return 0;
  }
  // The token leaves this machine's store first, so a failed revocation never keeps it.
  doc["servers"].erase(*server);
  if (auto saved = save_creds(doc); !saved) return report_failure(saved.message());

  auto resp = call(*server, *token, "DELETE", "/v1/me/token");
  if (!resp)
    return report_failure(
        fmt::format("the stored token is gone, but the server could not be asked to revoke it: {}", resp.message()));
  if (resp->status == 200) {
    fmt::print("logged out of {}; the token is revoked\n", *server);
    return 0;
  }
  if (resp->status == 401) {
    fmt::print("logged out of {}; the token was already revoked or had expired\n", *server);
    return 0;
  }
  return report_failure(fmt::format("the stored token is gone, but the server did not revoke it: {}", api_error(*resp)));
}

int whoami_command(const std::vector<std::string>& arguments) {
  auto args = read_args(arguments, {"--server"}, {"--json"});
  if (!args) return report_failure(args.message());
  auto server = server_of(*args);
  if (!server) return report_failure(server.message());
  auto auth = auth_for(*args, *server);
  if (!auth) return report_failure(auth.message());

  auto resp = call(*server, auth->token, "GET", "/v1/me");
  if (!resp) return report_failure(resp.message());
  if (resp->status != 200) return report_failure(api_error(*resp));
  const Json me = resp->json();
  const Json credential = value_or_null(me, "credential");
  const Json orgs = value_or_null(me, "organisations");

  if (args->has("--json")) {
    fmt::print("{}\n", json_compact(Json{{"credential", credential},
                                         {"organisations", orgs},
                                         {"server", *server},
                                         {"user", value_or_null(me, "user")}}));
    return 0;
  }

  const Json user = value_or_null(me, "user");
  fmt::print("server  {}\n", *server);
  fmt::print("user    {} ({})\n", text_or(user, "email", "?"), text_or(user, "name", ""));
  const Json* org_entry = nullptr;
  if (orgs.is_array()) {
    const auto org_id = string_at(credential, "org_id");
    for (const auto& entry : orgs) {
      const Json* id = member(entry, "id");
      const bool matches = org_id ? (id && id->is_string() && id->get<std::string>() == *org_id)
                                  : !(id && id->is_string());
      if (matches) {
        org_entry = &entry;
        break;
      }
    }
  }
  if (org_entry)
    fmt::print("org     {} ({})\n", text_or(*org_entry, "slug", "?"), text_or(*org_entry, "role", "?"));
  else
    fmt::print("org     {}\n", auth->org.value_or("-"));
  fmt::print("scope   {}\n", text_or(credential, "scope", "session"));
  if (const auto expires = string_at(credential, "expires_at")) fmt::print("expires {}\n", *expires);
  if (auth->from_env) fmt::print("token   from KORVEL_TOKEN\n");
  else fmt::print("token   stored in {}\n", cred_file().string());
  return 0;
}

}  // namespace korvel::portal
