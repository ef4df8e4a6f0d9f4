// The words a reader of this build sees in a built-in feature's hint. The feature texts stay byte
// for byte as the suite hash takes them, and some of their hints speak of macOS bundles (an
// Info.plist, a Mach-O); the console and the report page show a hint through `this_build_words`,
// which puts what this build checks in the place of each such phrase. A CLAP or LV2 plug-in's report
// puts its format's words in the place of VST3's (`words_for`).
#pragma once

#include <string>
#include <string_view>

namespace korvel::report {

// The text with every phrase of the replacement table in its Linux wording.
std::string this_build_words(std::string_view text);

// A built-in text (a hint, a scenario's name, a step) as a report of a plug-in of `target` shows it:
// this build's words, and for a CLAP or LV2 plug-in its own format's words in the place of each phrase
// that speaks of VST3 ("The bundle is a well-formed VST3" reads "The plug-in is a well-formed CLAP"). The
// texts of a VST3 plug-in are this build's words alone.
std::string words_for(std::string_view text, std::string_view target);

}  // namespace korvel::report
