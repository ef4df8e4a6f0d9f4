#include "host/format.h"

#include <algorithm>
#include <array>


namespace korvel::host {

// Each format's descriptor, in its own folder (host/<format>/format.cpp).
namespace vst3 {
extern const Format kFormat;
}
namespace clap {
extern const Format kFormat;
}
namespace lv2 {
extern const Format kFormat;
}

namespace {

// The table: one line a format, in the order reports list them.
constexpr std::array<const Format*, 3> kFormats = {
    &vst3::kFormat,
    &clap::kFormat,
    &lv2::kFormat,
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The last component of a path, the slashes that may end it aside.
std::string_view last_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
  return path;
}

bool ends_in(std::string_view name, std::string_view extension) {
  return name.size() > extension.size() && same_letters(name.substr(name.size() - extension.size()), extension);
}

}  // namespace

bool Format::names(const std::filesystem::path& path) const { return ends_in(last_name(path.native()), extension); }

std::string Format::stem(std::string_view name) const {
  name = last_name(name);
  if (ends_in(name, extension)) name.remove_suffix(extension.size());
  return std::string(name);
}

std::span<const Format* const> formats() { return kFormats; }

const Format* format_of(const std::filesystem::path& path) {
  for (const Format* f : kFormats)
    if (f->names(path)) return f;
  // A name of no format's: a folder holding a format's marker file is one of its plug-ins.
  std::error_code ec;
  for (const Format* f : kFormats)
    if (!f->marker.empty() && std::filesystem::is_regular_file(path / f->marker, ec)) return f;
  return nullptr;
}

const Format* format_by_target(std::string_view target) {
  for (const Format* f : kFormats)
    if (f->target == target) return f;
  return nullptr;
}

const Format* format_by_id(std::string_view id) {
  for (const Format* f : kFormats)
    if (same_letters(f->id, id)) return f;
  return nullptr;
}

std::string short_name(std::string_view path) {
  const Format* f = format_of(std::filesystem::path(path));
  return f && f->bare_name ? f->stem(path) : std::string(last_name(path));
}

std::size_t target_width() {
  std::size_t width = 0;
  for (const Format* f : kFormats) width = std::max(width, f->target.size());
  return width;
}

std::string targets_text() {
  std::string text;
  for (const Format* f : kFormats) text += (text.empty() ? "" : ", ") + std::string(f->target);
  return text;
}

std::string nouns_text(bool in_full) {
  std::string text;
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    if (i > 0) text += i + 1 == kFormats.size() ? " or " : ", ";
    text += in_full ? kFormats[i]->expected : kFormats[i]->noun;
  }
  return text;
}

}  // namespace korvel::host
