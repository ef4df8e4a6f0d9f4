// The words a reader of this build sees in a built-in feature's hint. The feature texts stay byte
// for byte as the suite hash takes them, and some of their hints speak of macOS bundles (an
// Info.plist, a Mach-O); the console and the report page show a hint through `this_build_words`,
// which puts what this build checks in the place of each such phrase.
#pragma once

#include <string>
#include <string_view>

namespace korvel::report {

// The text with every phrase of the replacement table in its Linux wording.
std::string this_build_words(std::string_view text);

}  // namespace korvel::report
