#include "portal/login.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "common/text.h"
#include "portal/client.h"
#include "portal/commands.h"
#include "portal/creds.h"
#include "portal/json_fields.h"

namespace korvel::portal {

namespace {

constexpr const char* kClientId = "korvel-cli";
constexpr const char* kExpired = "the code expired before it was approved; run `korvel login` again";

}  // namespace

int login(const std::vector<std::string>& arguments, Clock& clock) {
  auto args = read_args(arguments, {"--server"}, {});
  if (!args) return report_failure(args.message() + "\nusage: korvel login [--server <url>]");
  auto server = server_of(*args);
  if (!server) return report_failure(server.message());

  auto code_resp = call(*server, std::nullopt, "POST", "/v1/device/code",
                        Json{{"client_id", kClientId}, {"label", "korvel CLI"}});
  if (!code_resp) return report_failure(code_resp.message());
  if (code_resp->status != 200) return report_failure(api_error(*code_resp));
  const Json code = code_resp->json();
  const auto device_code = string_at(code, "device_code");
  const auto user_code = string_at(code, "user_code");
  if (!device_code || !user_code) return report_failure("the server's answer has no device code");
  const std::string page = text_or(code, "verification_uri", "the verification page");
  const double expires_in = number_at(code, "expires_in").value_or(600);
  double interval = std::max(1.0, number_at(code, "interval").value_or(5));

  fmt::print("To sign in, open  {}\n", page);
  fmt::print("and enter the code  {}\n", *user_code);
  fmt::print("waiting for approval (the code works for {} minutes) ...\n", num_text(std::ceil(expires_in / 60)));
  std::fflush(stdout);
  const double start = clock.now();

  Json token;
  for (;;) {
    clock.sleep(interval);
    if (clock.now() - start > expires_in + interval) return report_failure(kExpired);
    auto resp = call(*server, std::nullopt, "POST", "/v1/device/token",
                     Json{{"client_id", kClientId}, {"device_code", *device_code}});
    if (!resp) return report_failure(resp.message());
    if (resp->status == 200) {
      token = resp->json();
      break;
    }
    const auto err = string_at(resp->json(), "error");
    if (err == "authorization_pending") continue;
    if (err == "slow_down") {
      interval += 5;
      continue;
    }
    if (err == "access_denied") return report_failure("the request was refused on the verification page");
    if (err == "expired_token") return report_failure(kExpired);
    return report_failure(api_error(*resp));
  }

  const auto access_token = string_at(token, "access_token");
  if (!access_token) return report_failure("the server's answer has no token");
  Json doc = load_creds();
  if (!doc["servers"].is_object()) doc["servers"] = Json::object();
  doc["servers"][*server] = Json{{"token", *access_token},
                                 {"org", value_or_null(token, "org")},
                                 {"scope", value_or_null(token, "scope")},
                                 {"expires_at", value_or_null(token, "expires_at")},
                                 {"saved_at", iso_now()}};
  if (auto saved = save_creds(doc); !saved)
    return report_failure(fmt::format("signed in, but the token could not be stored: {}", saved.message()));

  fmt::print("logged in to {}: organisation {}, scope {}, token expires {}\n", *server, text_or(token, "org", "?"),
             text_or(token, "scope", "?"), text_or(token, "expires_at", "?"));
  fmt::print("token stored in {}\n", cred_file().string());
  return 0;
}

int login_command(const std::vector<std::string>& args) { return login(args, system_clock()); }

}  // namespace korvel::portal
