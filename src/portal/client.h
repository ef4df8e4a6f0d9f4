// What every portal command shares: the server it talks to, the identity a
// call is made with, one JSON call, and the message for a refused call.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "portal/args.h"
#include "portal/http.h"

namespace korvel::portal {

// The identity a call is made with.
struct Auth {
  std::string server;
  std::string token;
  std::optional<std::string> org;
  bool from_env = false;  // the token came from KORVEL_TOKEN
};

// --server, else KORVEL_SERVER, else the built-in portal; trailing slashes removed.
Result<std::string> server_of(const Args& args);

// --org or KORVEL_ORG; then KORVEL_TOKEN, or the stored sign-in for the server.
Result<Auth> auth_for(const Args& args, const std::string& server);

// One JSON call: the tool's headers, an optional bearer token and JSON body, 60 s.
Result<Resp> call(const std::string& server, const std::optional<std::string>& token, std::string_view method,
                  std::string_view path, const std::optional<Json>& body = std::nullopt);

// The message to show for an answer that is not the expected success.
std::string api_error(const Resp& resp);

// The organisation slug: the one already known, else the one /v1/me names.
Result<std::string> org_of(const Auth& auth);

// What a signed-in command works with: the server, the identity and the organisation.
struct Session {
  std::string server;
  Auth auth;
  std::string org;
};

// server_of, auth_for and org_of in turn, stopping at the first that fails.
Result<Session> signed_in(const Args& args);

// A path segment with everything but letters, digits, '-', '_', '.' and '~'
// percent-encoded (and "." or ".." encoded whole), so a name never changes the path
// (or, as a query value, the query).
std::string path_segment(const std::string& text);

// Prints "korvel: {message}" on standard error and gives the status 2.
int report_failure(std::string_view message);

}  // namespace korvel::portal
