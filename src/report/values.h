// How values of the report JSON are written into the HTML page and the badge: escaping, the
// rendering of a JSON value as text, number trimming, and the texts of hashes, dates and durations.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace korvel::reportgen {

// Replaces, in this order, & < > " and ' by their character references.
std::string esc(std::string_view text);

// null: "–" (one en dash); a string: its text; anything else: its compact JSON text.
std::string val(const Json& value);

// A whole number as an integer ("10", not "10.0"); any other number in its shortest decimal form.
std::string trim(double number);

// A number with its sign always written: "+0.5", "-2", "+0".
std::string signed_text(double number);

// A hash of 17 characters or more as its first 8, "…" and its last 8; a shorter one whole.
std::string short_hash(std::string_view hash);

// "2026-03-07" as "7 March 2026"; any text that is not three dash-separated unsigned numbers with
// a month from 1 to 12 comes back unchanged.
std::string date_text(std::string_view date);

// A duration in seconds (0 when it is not a number): under 60 "{:.1f} s", else "{} min {} s" of
// the duration rounded to whole seconds.
std::string duration_text(const Json& seconds);

// The member `key` of `object`, or null when `object` is not an object or has no such member.
const Json& member(const Json& object, std::string_view key);

// The text of a value: the string itself, or the empty text for anything else.
std::string text_of(const Json& value);

}  // namespace korvel::reportgen
