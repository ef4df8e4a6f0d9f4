#include "update/manifest.h"

#include <charconv>

#include <fmt/format.h>

#include "common/json.h"
#include "common/json_read.h"
#include "common/text.h"

namespace korvel::update {

namespace {

std::optional<std::uint64_t> whole_number(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool is_lower_hex_digest(std::string_view s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  const auto cut = text.find_first_of("-+");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  const std::vector<std::string> parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  const auto major = whole_number(parts[0]), minor = whole_number(parts[1]), patch = whole_number(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  return Version{*major, *minor, *patch};
}

const Target* Manifest::target(std::string_view platform) const {
  for (const auto& [name, t] : targets)
    if (name == platform) return &t;
  return nullptr;
}

Result<Manifest> parse_manifest(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return error("the manifest is not JSON: " + parsed.message());
  const Json& j = *parsed;
  const auto member = [&](const char* key) -> const Json* {
    if (!j.is_object()) return nullptr;
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
  };

  const Json* schema = member("schema_version");
  if (!schema || !schema->is_number_integer() || schema->get<std::int64_t>() != 1)
    return error("the manifest has no schema_version 1");

  Manifest m;
  const Json* version = member("version");
  if (!version || !version->is_string()) return error("the manifest has no version");
  m.version = version->get<std::string>();
  if (!parse_version(m.version)) return error(fmt::format("the manifest's version \"{}\" is not x.y.z", m.version));

  if (const Json* released = member("released"); released && released->is_string())
    m.released = released->get<std::string>();
  if (const Json* notes = member("notes"); notes && notes->is_array())
    for (const auto& note : *notes)
      if (note.is_string()) m.notes.push_back(note.get<std::string>());

  const Json* targets = member("targets");
  if (!targets || !targets->is_object()) return error("the manifest has no targets");
  for (const auto& item : targets->items()) {
    const std::string& name = item.key();
    const Json& value = item.value();
    const auto field = [&](const char* key) -> const Json* {
      if (!value.is_object()) return nullptr;
      const auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    Target t;
    const Json* url = field("url");
    if (!url || !url->is_string()) return error(fmt::format("target {} has no url", name));
    t.url = url->get<std::string>();
    const Json* sha = field("sha256");
    if (!sha || !sha->is_string()) return error(fmt::format("target {} has no sha256", name));
    t.sha256 = sha->get<std::string>();
    for (auto& c : t.sha256)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!is_lower_hex_digest(t.sha256))
      return error(fmt::format("target {} has a sha256 that is not 64 hex digits", name));
    if (const Json* size = field("size"); size && size->is_number_unsigned()) t.size = size->get<std::uint64_t>();
    m.targets.emplace_back(name, std::move(t));
  }
  return m;
}

}  // namespace korvel::update
