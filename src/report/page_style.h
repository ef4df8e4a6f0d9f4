// The style of the report page: the site sheet (with its three fonts inlined as data URLs) and the
// report sheet.
#pragma once

#include <string>
#include <string_view>

namespace korvel::reportgen {

// The site sheet as written, its fonts named by path: url('fonts/Archivo-800.woff2') and so on.
std::string_view site_sheet_source();

// The site sheet with each font's url('fonts/...') replaced by url('data:font/woff2;base64,...').
std::string site_sheet();

// The rules of the report page itself: the target grid and the facts list.
std::string_view report_sheet();

// The paths of the three fonts, in the order they are inlined.
inline constexpr std::string_view kFontPaths[] = {"fonts/Archivo-800.woff2", "fonts/IBMPlexMono-400.woff2",
                                                  "fonts/IBMPlexMono-600.woff2"};

}  // namespace korvel::reportgen
