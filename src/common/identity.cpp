/*
 * Fingerprints are made by feeding byte fields to SHA-256 in a fixed order, so reordering fields
 * or changing how they are framed gives a different digest for the same input. bundle_hash walks
 * the tree into entries, sorts them and hashes each path with its contents. run_id takes the suite
 * and bundle digests as given and condenses them, with the target, profile and fault, into a short
 * name. check_version stands apart: it looks only at the number in a journal that was read back.
 */
#include "common/identity.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "common/files.h"
#include "common/sha256.h"
#include "common/utf8.h"

namespace korvel::identity {

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string rel;      // the relative path as hashed
  fs::path full;        // where it is on disk
  bool whole = false;   // the bundle is this one file: read it, following links
};

std::string with_reason(const fs::path& path, const std::error_code& ec) {
  return fmt::format("{}: {}", path.string(), ec.message());
}

// Walks `folder`; a failure is the system's text for the entry that failed.
// A root that is a file is the one entry, with the empty relative path.
Status collect_entries(const fs::path& root, const fs::path& folder, const std::string& prefix,
                       std::vector<Entry>& list) {
  std::error_code ec;
  // Only the outermost call can meet a root that is a file. The test follows links, so a link to a
  // file counts too. Its error is dropped because a missing root fails again, with a reason, when
  // the iterator is opened.
  if (folder == root && fs::is_regular_file(root, ec)) {
    list.push_back({"", root, true});
    return {};
  }
  fs::directory_iterator it(folder, ec);
  if (ec) return error(ec.message());
  fs::directory_iterator end;
  // Advancing with an error code keeps a failed read from throwing. On failure the iterator
  // becomes the end iterator and the loop stops, so the check after the loop is what reports it.
  for (; it != end; it.increment(ec)) {
    if (ec) return error(ec.message());
    const fs::path full = it->path();
    // The status of the link itself: a link to a folder is listed as an entry and not entered, so
    // links cannot send the walk round in a circle.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return error(ec.message());
    const std::string rel = prefix + utf8_lossy(full.filename().native());
    if (status.type() == fs::file_type::directory) {
      if (auto inner = collect_entries(root, full, rel + "/", list); !inner) return inner;
    } else {
      list.push_back({rel, full, false});
    }
  }
  if (ec) return error(ec.message());
  return {};
}

// The length goes in as eight bytes, lowest first, whatever the machine's byte order: 258 is 02 01
// and six zeros. With it the fields "ab", "c" and "a", "bc" hash differently.
void add_field(Sha256& h, std::string_view bytes) {
  std::uint64_t n = bytes.size();
  char len[8];
  for (int i = 0; i < 8; ++i) {
    len[i] = static_cast<char>(n & 0xFF);
    n >>= 8;
  }
  h.add(std::string_view(len, 8));
  h.add(bytes);
}

// What an entry contributes: a link's target text, or a regular file's bytes.
// Anything else (a pipe, a socket, a device) has no contents to read: reading
// a pipe would wait forever, so it is refused.
Result<std::string> contents_of(const Entry& entry) {
  const fs::path& full = entry.full;
  // Must come before the link check, or a root that is a link would contribute its target text.
  if (entry.whole) return read_file(full);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(full, ec);
  if (ec) return error(with_reason(full, ec));
  if (status.type() == fs::file_type::symlink) {
    const fs::path target = fs::read_symlink(full, ec);
    if (ec) return error(with_reason(full, ec));
    return utf8_lossy(target.native());
  }
  if (status.type() != fs::file_type::regular)
    return error(fmt::format("{}: not a regular file, folder or link", full.string()));
  return read_file(full);
}

}  // namespace

Status collect(const fs::path& root, const fs::path& folder, std::vector<std::string>& list) {
  std::vector<Entry> entries;
  std::string prefix;
  // With root /b and folder /b/Contents the prefix is "Contents/", so names match those of a walk
  // from the root.
  if (folder != root) prefix = utf8_lossy(folder.lexically_relative(root).generic_string()) + "/";
  auto status = collect_entries(root, folder, prefix, entries);
  // Entries found before a failure are appended as well, so the list may be partly filled when the
  // status is an error.
  for (auto& e : entries) list.push_back(std::move(e.rel));
  return status;
}

Result<std::string> bundle_hash(const fs::path& bundle) {
  std::vector<Entry> entries;
  if (auto status = collect_entries(bundle, bundle, "", entries); !status)
    return error(fmt::format("{}: {}", bundle.string(), status.message()));
  // Directory order is unspecified, so sorting is what makes the digest repeatable. The comparison
  // is by bytes of the whole path: "a.txt" comes before "a/b".
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.rel < b.rel; });
  Sha256 h;
  for (const auto& e : entries) {
    auto contents = contents_of(e);
    if (!contents) return error(contents.message());
    add_field(h, e.rel);
    add_field(h, *contents);
  }
  return h.hex();
}

std::string suite_hash(const std::vector<std::pair<std::string, std::string>>& features,
                       std::string_view profiles_text) {
  Sha256 h;
  // The explicit length is needed: built from the literal alone, the view would end at the zero
  // and be empty.
  const std::string_view zero("\0", 1);
  for (const auto& [name, text] : features) {
    h.add(name);
    h.add(zero);
    h.add(text);
    h.add(zero);
  }
  h.add(profiles_text);
  return h.hex();
}

std::string run_id(std::string_view suite_hash, std::string_view bundle_hash, std::string_view target,
                   const Json& profile, std::string_view injected, std::string_view later_class) {
  Sha256 h;
  add_field(h, suite_hash);
  add_field(h, bundle_hash);
  add_field(h, target);
  add_field(h, json_compact(profile));
  add_field(h, injected);
  // An empty field would still add its eight length bytes and change the digest, so it is left out
  // altogether.
  if (!later_class.empty()) add_field(h, later_class);
  return "r-" + h.hex().substr(0, 10);
}

Status check_version(const Json& journal) {
  const Json* version = nullptr;
  if (journal.is_object()) {
    const auto it = journal.find("schema_version");
    if (it != journal.end()) version = &*it;
  }
  // A number set from a signed int is stored as signed, a parsed one as unsigned, and both are
  // accepted. Negative ones are refused before the conversion below, where -1 would become
  // 18446744073709551615. Text and floating-point values are refused too.
  const bool usable = version && (version->is_number_unsigned() ||
                                  (version->is_number_integer() && version->get<std::int64_t>() >= 0));
  if (!usable)
    return error("this is not a korvel journal (no schema_version)");
  const std::uint64_t v = version->get<std::uint64_t>();
  if (v == static_cast<std::uint64_t>(kSchemaVersion)) return {};
  if (v < static_cast<std::uint64_t>(kSchemaVersion))
    return error(fmt::format("the journal is schema_version {}, which this korvel no longer reads", v));
  return error(fmt::format("the journal is schema_version {}; this korvel reads {}. Update korvel", v, kSchemaVersion));
}

}  // namespace korvel::identity
