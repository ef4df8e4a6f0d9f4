#include "portal/client.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "common/build_info.h"
#include "portal/creds.h"
#include "portal/json_fields.h"

namespace korvel::portal {

namespace {

const char* env_value(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// The first `count` characters of UTF-8 text.
std::string first_chars(const std::string& text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; i < text.size() && n < count; ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

Result<std::string> server_of(const Args& args) {
  std::string server;
  if (auto v = args.value("--server")) server = *v;
  else if (const char* env = env_value("KORVEL_SERVER")) server = env;
  else server = kDefaultPortal;
  while (!server.empty() && server.back() == '/') server.pop_back();
  if (auto url = parse_url(server); !url) return error(url.message());
  return server;
}

Result<Auth> auth_for(const Args& args, const std::string& server) {
  Auth auth;
  auth.server = server;
  if (auto org = args.value("--org")) auth.org = *org;
  else if (const char* env = env_value("KORVEL_ORG")) auth.org = env;

  if (const char* token = env_value("KORVEL_TOKEN")) {
    auth.token = token;
    auth.from_env = true;
    return auth;
  }
  const Json doc = load_creds();
  const Json* record = member(doc["servers"], server.c_str());
  const auto token = record ? string_at(*record, "token") : std::nullopt;
  if (!token) return error(fmt::format("not logged in to {}; run `korvel login`", server));
  auth.token = *token;
  if (!auth.org) auth.org = string_at(*record, "org");
  return auth;
}

Result<Resp> call(const std::string& server, const std::optional<std::string>& token, std::string_view method,
                  std::string_view path, const std::optional<Json>& body) {
  Headers headers{{"x-korvel-cli-version", kVersion}};
  if (token) headers.emplace_back("authorization", fmt::format("Bearer {}", *token));
  Body payload;
  if (body) {
    headers.emplace_back("content-type", "application/json");
    payload = Body::of_bytes(json_compact(*body));
  }
  return request(server, method, path, headers, payload, std::chrono::seconds(60));
}

std::string api_error(const Resp& resp) {
  if (resp.status == 401) return "the server does not accept this token (expired or revoked); run `korvel login`";
  const Json body = resp.json();
  std::optional<std::string> code, message;
  if (const Json* err = member(body, "error")) {
    if (err->is_object()) {
      code = string_at(*err, "code");
      message = string_at(*err, "message");
    } else if (err->is_string()) {
      code = err->get<std::string>();
    }
  }
  std::optional<std::string> description = string_at(body, "error_description");
  // An empty field says nothing: the answer then speaks for itself.
  for (std::optional<std::string>* field : {&code, &message, &description})
    if (*field && (*field)->empty()) field->reset();
  const std::string generic =
      fmt::format("the server answered {} {}", resp.status, first_chars(resp.text(), 200));
  if (message) return code ? fmt::format("{} ({})", *message, *code) : generic;
  if (description) return code ? fmt::format("{} ({})", *description, *code) : generic;
  return code ? *code : generic;
}

Result<std::string> org_of(const Auth& auth) {
  if (auth.org) return *auth.org;
  auto resp = call(auth.server, auth.token, "GET", "/v1/me");
  if (!resp) return error(resp.message());
  if (resp->status != 200) return error(api_error(*resp));
  const Json me = resp->json();
  const Json* credential = member(me, "credential");
  const auto org_id = credential ? string_at(*credential, "org_id") : std::nullopt;
  const Json* orgs = member(me, "organisations");
  const Json* chosen = nullptr;
  if (orgs && orgs->is_array()) {
    if (org_id)
      for (const auto& entry : *orgs)
        if (string_at(entry, "id") == org_id) {
          chosen = &entry;
          break;
        }
    if (!chosen && orgs->size() == 1) chosen = &(*orgs)[0];
  }
  const auto slug = chosen ? string_at(*chosen, "slug") : std::nullopt;
  if (!slug) return error("which organisation? pass --org <slug>");
  return *slug;
}

int report_failure(std::string_view message) {
  std::fflush(stdout);
  fmt::print(stderr, "korvel: {}\n", message);
  std::fflush(stderr);
  return 2;
}

std::string path_segment(const std::string& text) {
  const bool dots_only = text == "." || text == "..";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '~' || (c == '.' && !dots_only);
    if (plain) out += ch;
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

Result<Session> signed_in(const Args& args) {
  auto server = server_of(args);
  if (!server) return error(server.message());
  auto auth = auth_for(args, *server);
  if (!auth) return error(auth.message());
  auto org = org_of(*auth);
  if (!org) return error(org.message());
  return Session{std::move(*server), std::move(*auth), std::move(*org)};
}

}  // namespace korvel::portal
