// The plate rules: which folder the rack picks, the plate.json rules, the drawing's safety
// rules and the joining of controls to parameters.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "host/plate/plate.h"
#include "support/scoped.h"

namespace korvel::plate {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The class id the Find tests search for. One folder names it in the same spelling, another in
// lower case with spaces around it.
constexpr const char* kId = "4B52564C4741494E50524F4300000001";

// Makes the parent folders first, because an ofstream does not create them. Binary mode keeps the
// byte count exact, which the size limit tests rely on. An existing file is replaced, so a test's
// setup can overwrite the drawing that plate() made.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A plate folder `name` under `parent` with the plate.json text and a safe drawing.
fs::path plate(const fs::path& parent, const std::string& name, const std::string& json) {
  write(parent / name / "plate.json", json);
  write(parent / name / "face.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"4\"/></svg>");
  return parent / name;
}

// `hosted` is spliced in as raw JSON, so a caller can pass an object, a quoted string or any other
// value.
std::string hosted_json(const std::string& hosted) {
  return R"({"format":1,"kit":"svg","drawing":"face.svg","hosted":)" + hosted + "}";
}

std::optional<std::string> found_name(const fs::path& parent) {
  auto found = find(parent, kId, "Gain", "korvel");
  return found ? std::optional<std::string>(found->name) : std::nullopt;
}

// The folders are made out of name order, so creation order cannot give the right answer by luck.
// 0-other sorts first but names another class and is passed over; a-first then wins by its name,
// although b-second matches by id.
TEST(Find, TheFirstFolderByNameThatNamesTheClassWins) {
  TempFolder t;
  plate(t.path(), "b-second", hosted_json(R"({"id":"4B52564C4741494E50524F4300000001"})"));
  plate(t.path(), "a-first", hosted_json(R"({"name":"Gain"})"));
  plate(t.path(), "0-other", hosted_json(R"({"name":"Synth"})"));
  EXPECT_EQ(found_name(t.path()), "a-first");
  auto found = find(t.path(), kId, "Gain", "korvel");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, t.path() / "a-first");
  EXPECT_TRUE(found->doc.is_object());
}

// A string id settles the match: when it differs, a matching name does not rescue the plate.
// Without a usable id the name must match, and a vendor that is a string must match too. A vendor
// that is a number is ignored, a vendor without a name is not enough, and a `hosted` that is a
// bare string matches nothing.
TEST(Find, TheIdDecidesAloneAndMatchesWithoutRegardToCase) {
  struct Case {
    std::string hosted;
    bool found;
  };
  const std::vector<Case> cases = {
      {R"({"id":"  4b52564c4741494e50524f4300000001 "})", true},
      {R"({"id":"00000000000000000000000000000000","name":"Gain"})", false},
      {R"({"id":5,"name":"Gain"})", true},  // an id that is not a string leaves the name to decide
      {R"({"name":"  gAIN  "})", true},
      {R"({"name":"Gain","vendor":" KORVEL"})", true},
      {R"({"name":"Gain","vendor":"someone else"})", false},
      {R"({"name":"Gain","vendor":7})", true},
      {R"({"vendor":"korvel"})", false},
      {R"("Gain")", false},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so that a plate from an earlier case cannot be the one found.
    TempFolder t;
    plate(t.path(), "p", hosted_json(c.hosted));
    EXPECT_EQ(found_name(t.path()).has_value(), c.found) << c.hosted;
  }
}

// Surrounding white space is dropped and letters beyond ASCII are folded. The capital sigma at the
// end of the second word becomes the ordinary small sigma, not the word-final form, so lowering
// goes letter by letter without looking at the position in the word.
TEST(Find, NameMatchUsesUnicodeLowerCase) {
  EXPECT_TRUE(same(" ÉCHO\t", "écho"));
  EXPECT_TRUE(same("ΣΤΑΘΜΟΣ", "σταθμοσ"));
  EXPECT_FALSE(same("Gain", "Gain2"));
}

TEST(Find, UnreadableOrOversizedPlatesAreInvisible) {
  TempFolder t;
  // Both of these sort before the plate that should be found, so the search has to step over a bad
  // folder instead of stopping at it.
  plate(t.path(), "a-broken", "{ not json");
  plate(t.path(), "b-no-hosted", R"({"format":1})");
  // Exactly the limit can be found; one byte more cannot.
  std::string big = hosted_json(R"({"name":"Gain"})");
  // The spaces go in just before the closing brace, where JSON allows them, so the text stays
  // valid and only its size changes.
  big.insert(big.size() - 1, std::string(kMaxPlateJson - big.size(), ' '));
  ASSERT_EQ(big.size(), kMaxPlateJson);
  plate(t.path(), "d-at-limit", big);
  // The oversized plate sorts before d-at-limit and names the same class, so it would win if it
  // were read.
  big.insert(big.size() - 1, " ");
  plate(t.path(), "c-over-limit", big);
  EXPECT_EQ(found_name(t.path()), "d-at-limit");
  // A parent folder that does not exist gives an empty result, the same as a folder with no match.
  EXPECT_FALSE(find(t.path() / "missing", kId, "Gain", "korvel"));
}

// The real folder lies outside `plates`, so it can be reached only through the link, and the name
// reported is the link's own, not its target's. The drawing inside a plate is treated differently:
// a link there is refused.
TEST(Find, ALinkToAPlateFolderCounts) {
  TempFolder t;
  const fs::path real = plate(t.path() / "elsewhere", "real", hosted_json(R"({"name":"Gain"})"));
  fs::create_directories(t.path() / "plates");
  fs::create_directory_symlink(real, t.path() / "plates" / "linked");
  EXPECT_EQ(found_name(t.path() / "plates"), "linked");
}

// check() of a plate folder holding this plate.json (and the files `setup` makes).
Result<Checked> checked(const std::string& json, const std::function<void(const fs::path&)>& setup = {}) {
  // The folder goes away when this call returns, so a test can look only at what the result itself
  // holds, such as the drawing's text.
  TempFolder t;
  const fs::path folder = plate(t.path(), "p", json);
  if (setup) setup(folder);
  // Found is built by hand instead of through find(), so check() also gets documents without a
  // `hosted` member, which find() would pass over. With these arguments a parse error gives a
  // discarded value rather than an exception.
  Found found{"p", folder, Json::parse(json, nullptr, false)};
  return check(found);
}

// `members` is raw JSON text without a leading comma, added after the required members. Empty text
// gives the smallest plate that passes, one with no `controls` at all.
std::string plate_with(const std::string& members) {
  return R"({"format":1,"kit":"svg","drawing":"face.svg","hosted":{"name":"Gain"})" +
         (members.empty() ? std::string() : "," + members) + "}";
}

// For n = 2 this gives [{"id":"c0","param":1},{"id":"c1","param":1}]. The ids differ because a
// repeated id is refused, while sharing one parameter between controls is allowed.
std::string controls(std::size_t n) {
  std::string list = "[";
  for (std::size_t i = 0; i < n; ++i) list += (i ? "," : "") + ("{\"id\":\"c" + std::to_string(i) + "\",\"param\":1}");
  return list + "]";
}

TEST(Check, BadPlateJsonIsRefusedWithItsMessage) {
  struct Case {
    std::string json;
    std::string message;
  };
  // The cases also fix the order of the rules: an object, then format, kit, drawing and controls.
  // A plate that breaks several gets the message of the earliest, so {"format":1.0} is told about
  // its format and not about its missing kit. Format must be the integer 1; 1.0 and "1" are
  // refused. Controls are counted from 1 in the messages. The param 4294967296 is 2^32, one more
  // than a 32-bit id can hold.
  const std::vector<Case> cases = {
      {"[1]", "plate.json is not an object"},
      {R"({"kit":"svg"})", "plate.json says format null: this Rack reads format 1"},
      {R"({"format":1.0})", "plate.json says format 1.0: this Rack reads format 1"},
      {R"({"format":"1"})", "plate.json says format \"1\": this Rack reads format 1"},
      {R"({"format":1,"kit":"SVG"})",
       "plate.json says kit \"SVG\": a plate for a hosted plug-in is of the \"svg\" kit"},
      {R"({"format":1,"kit":"svg"})", "plate.json names no drawing"},
      {R"({"format":1,"kit":"svg","drawing":7})", "plate.json names no drawing"},
      {R"({"format":1,"kit":"svg","drawing":"../face.svg"})",
       "the drawing \"../face.svg\" is outside the plate's folder: `drawing` is a file's name, in that folder"},
      {R"({"format":1,"kit":"svg","drawing":"sub/face.svg"})",
       "the drawing \"sub/face.svg\" is outside the plate's folder: `drawing` is a file's name, in that folder"},
      {R"({"format":1,"kit":"svg","drawing":"C:face.svg"})",
       "the drawing \"C:face.svg\" is outside the plate's folder: `drawing` is a file's name, in that folder"},
      {R"({"format":1,"kit":"svg","drawing":"."})",
       "the drawing \".\" is outside the plate's folder: `drawing` is a file's name, in that folder"},
      {R"({"format":1,"kit":"svg","drawing":""})",
       "the drawing \"\" is outside the plate's folder: `drawing` is a file's name, in that folder"},
      {R"({"format":1,"kit":"svg","drawing":"none.svg"})", "the drawing none.svg is not in the plate's folder"},
      {plate_with(R"("controls":{"a":1})"), "plate.json: `controls` is not a list"},
      {plate_with(R"("controls":)" + controls(17)), "the plate has 17 controls: a hosted plate has at most 16"},
      {plate_with(R"("controls":[{"param":1}])"), "control 1 has no id"},
      {plate_with(R"("controls":[{"id":"a","param":1},{"id":"","param":1}])"), "control 2 has no id"},
      {plate_with(R"("controls":[{"id":"a","param":1},"b"])"), "control 2 has no id"},
      {plate_with(R"("controls":[{"id":"a","param":1},{"id":"a","param":2}])"), "two controls have the id \"a\""},
      {plate_with(R"("controls":[{"id":"a","param":4294967296}])"),
       "control \"a\": `param` 4294967296 is not a parameter id (a whole number)"},
      {plate_with(R"("controls":[{"id":"a","param":-1}])"),
       "control \"a\": `param` -1 is not a parameter id (a whole number)"},
      {plate_with(R"("controls":[{"id":"a","param":2.5}])"),
       "control \"a\": `param` 2.5 is not a parameter id (a whole number)"},
      {plate_with(R"("controls":[{"id":"a","param":true}])"),
       "control \"a\" names no parameter: `param` is the plug-in's parameter id (a number) or its title (a string)"},
      {plate_with(R"("controls":[{"id":"a"}])"),
       "control \"a\" names no parameter: `param` is the plug-in's parameter id (a number) or its title (a string)"},
  };
  for (const Case& c : cases) {
    auto result = checked(c.json);
    ASSERT_FALSE(result) << c.json;
    EXPECT_EQ(result.message(), c.message) << c.json;
  }
}

// The controls keep the order b, a of the file and are not sorted. 4294967295 is the largest
// 32-bit value and is still accepted, and std::get throws if a param was stored as the other kind.
TEST(Check, AGoodPlateGivesItsControlsInFileOrder) {
  auto result = checked(plate_with(R"("controls":[{"id":"b","param":4294967295},{"id":"a","param":" Mix"}])"));
  ASSERT_TRUE(result) << result.message();
  ASSERT_EQ(result->controls.size(), 2u);
  EXPECT_EQ(result->controls[0].id, "b");
  EXPECT_EQ(std::get<std::uint32_t>(result->controls[0].param), 4294967295u);
  EXPECT_EQ(std::get<std::string>(result->controls[1].param), " Mix");  // titles are not trimmed
  EXPECT_NE(result->drawing.find("<svg"), std::string::npos);

  // A null `controls` counts as none, whereas an object in its place is refused. Sixteen controls
  // are the most that pass; the refusal test uses seventeen.
  EXPECT_TRUE(checked(plate_with(R"("controls":null)")));
  EXPECT_TRUE(checked(plate_with(R"("controls":)" + controls(16))));
}

TEST(Check, TheDrawingMustBeASmallTextFileOfTheFolder) {
  const std::string json = plate_with("");
  // The link's target is in the same folder, and the drawing is still refused: being a link is
  // enough.
  auto link = checked(json, [](const fs::path& f) {
    fs::rename(f / "face.svg", f / "real.svg");
    fs::create_symlink(f / "real.svg", f / "face.svg");
  });
  EXPECT_EQ(link.message(), "the drawing face.svg is not a file of the plate's folder");
  auto folder = checked(json, [](const fs::path& f) {
    fs::remove(f / "face.svg");
    fs::create_directory(f / "face.svg");
  });
  EXPECT_EQ(folder.message(), "the drawing face.svg is not a file of the plate's folder");
  // The bytes 0xFF and 0xFE never occur in UTF-8, so this file cannot be decoded as text.
  auto binary = checked(json, [](const fs::path& f) { write(f / "face.svg", std::string("<svg>\xff\xfe</svg>")); });
  EXPECT_EQ(binary.message(), "the drawing face.svg could not be read as text");

  const std::string head = "<svg>";
  const std::string tail = "</svg>";
  // The two tags take 5 + 6 = 11 bytes, so 524277 spaces fill the file to exactly 524288 bytes, or
  // 512 KiB. That passes, and the next case, one space longer, is refused with its size of 524289
  // in the message.
  auto exact = checked(json, [&](const fs::path& f) {
    write(f / "face.svg", head + std::string(kMaxDrawing - head.size() - tail.size(), ' ') + tail);
  });
  EXPECT_TRUE(exact) << exact.message();
  auto over = checked(json, [&](const fs::path& f) {
    write(f / "face.svg", head + std::string(kMaxDrawing + 1 - head.size() - tail.size(), ' ') + tail);
  });
  EXPECT_EQ(over.message(), "the drawing face.svg is 524289 bytes: a plate's drawing is at most 512 KiB");
  // check() hands on the drawing rules' own message unchanged, the same text that drawing_fault()
  // gives below.
  auto hostile = checked(json, [](const fs::path& f) { write(f / "face.svg", "<svg><script>x()</script></svg>"); });
  EXPECT_EQ(hostile.message(), "the drawing carries a <script>: a plate is a picture, never code");
}

TEST(Drawing, HostileDrawingsAreRefused) {
  struct Case {
    std::string drawing;
    std::string message;
  };
  const std::string script = "the drawing carries a <script>: a plate is a picture, never code";
  const std::string outside_url = "the drawing's style fetches from outside itself (url(http...))";
  auto handler = [](const std::string& name) {
    return "the drawing carries an event handler (" + name + "=): a plate is a picture, never code";
  };
  auto link = [](const std::string& name) {
    return "the drawing links outside itself (" + name + "=): an href or src stays inside the drawing";
  };
  // Tags and attributes match in any letter case, and the message uses one fixed spelling:
  // ONMouseOver is reported as onmouseover. A <script> is refused even inside a comment, although
  // a handler in a comment passes in the next test. Spaces and quotes before an address do not
  // hide it, nor does the no-break space (C2 A0). An address starting with // counts as outside
  // because it takes the scheme of the page around it.
  const std::vector<Case> cases = {
      {"<svg><script>alert(1)</script></svg>", script},
      {"<svg><SCRIPT>alert(1)</SCRIPT></svg>", script},
      {"<svg><ScRiPt type='x'/></svg>", script},
      {"<svg><!-- <script> --></svg>", script},
      {"<svg><foreignObject><div/></foreignObject></svg>",
       "the drawing carries a <foreignObject>: HTML has no place on a plate"},
      {"<svg><iframe src='a'/></svg>", "the drawing embeds another document (<iframe>)"},
      {"<svg><OBJECT data='a'/></svg>", "the drawing embeds another document (<object>)"},
      {"<svg><embed src='a'/></svg>", "the drawing embeds another document (<embed>)"},
      {"<svg><a href='JavaScript:go()'>x</a></svg>", "the drawing carries a javascript: link"},
      {"<svg><style>@import 'x.css';</style></svg>", "the drawing's style imports another sheet (@import)"},
      {"<svg><style>rect{fill:url(http://evil/x)}</style></svg>", outside_url},
      {"<svg><style>rect{fill:url( \"HTTPS://evil/x\")}</style></svg>", outside_url},
      {"<svg><style>rect{fill:url('//evil/x')}</style></svg>", outside_url},
      {"<svg><rect onclick=\"go()\"/></svg>", handler("onclick")},
      {"<svg onload><rect/></svg>", handler("onload")},
      {"<svg><rect ONMouseOver='x'/></svg>", handler("onmouseover")},
      {"<svg><image href=\"http://evil/x.png\"/></svg>", link("href")},
      {"<svg><image src='https://evil/x.png'/></svg>", link("src")},
      {"<svg><use xlink:href=\" http://evil/x#k\"/></svg>", link("xlink:href")},
      {"<svg><use xlink:href=\"\xC2\xA0//evil/x#k\"/></svg>", link("xlink:href")},
      {"<svg><image href=data:text/html,x /></svg>", link("href")},
  };
  for (const Case& c : cases) {
    // A drawing that passes by mistake is compared as "(passed)", so the failure output shows it
    // plainly beside the expected message.
    EXPECT_EQ(drawing_fault(c.drawing).value_or("(passed)"), c.message) << c.drawing;
  }
}

TEST(Drawing, PicturesWithInsideLinksPass) {
  // Near misses that must not be refused. An attribute named just `on` is no handler, and
  // `onclick=` inside a quoted value, a comment or CDATA is only text. A `<` followed by a space
  // opens no tag. A data: link passes for a PNG image, while data:text/html is refused above. The
  // unfinished "<svg" and the empty text pass too, since drawing_fault() looks for forbidden
  // content and not for a well-formed picture.
  const std::vector<std::string> safe = {
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect id=\"a\" on=\"1\"/></svg>",
      "<svg><use xlink:href=\"#knob\"/><use href='#knob'/></svg>",
      "<svg><image href=\"knob.png\"/><image href=\"parts/knob.png\"/></svg>",
      "<svg><image href=\"data:image/png;base64,AAAA\"/></svg>",
      "<svg><rect style=\"fill:url(#grad)\"/></svg>",
      "<svg><!-- <rect onclick='x'/> --><rect/></svg>",
      "<svg><![CDATA[ <rect onclick='x'/> ]]><rect/></svg>",
      "<svg><text>a < b and c > d</text></svg>",
      "<svg><rect title='x onclick=y'/></svg>",
      "<?xml version=\"1.0\"?><svg/>",
      "<svg",
      "",
  };
  for (const std::string& drawing : safe) EXPECT_EQ(drawing_fault(drawing), std::nullopt) << drawing;
}

TEST(Names, BareNames) {
  // Only the exact names "." and ".." are refused for their dots; "..face" is an ordinary file
  // name.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x"}) EXPECT_FALSE(bare_name(bad)) << bad;
  // The length is given because a string made from the literal alone would stop at the NUL and
  // test just "a".
  EXPECT_FALSE(bare_name(std::string("a\0b", 3)));
  for (const char* good : {"face.svg", "..face", "a b.svg", "é.svg"}) EXPECT_TRUE(bare_name(good)) << good;
}

TEST(Resolve, ControlsJoinByIdOrExactTitle) {
  std::vector<host::ParamInfo> params(3);
  params[0].id = 10;
  params[0].title = "Gain";
  params[1].id = 11;
  params[1].title = "Mix";
  params[2].id = 12;
  params[2].title = "Mix";
  // The result holds one index into `params` for each control, in control order. Id 10 is at index
  // 0; the title "Mix" belongs to indexes 1 and 2, and the first one is taken.
  auto joined = resolve({{"g", 10u}, {"m", std::string("Mix")}}, params);
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, (std::vector<std::size_t>{0, 1}));
  // Titles must match in letter case, unlike the plug-in name in find().
  EXPECT_EQ(resolve({{"m", std::string("mix")}}, params).message(),
            "control \"m\": the plug-in has no parameter titled \"mix\"");
  // One control that cannot be joined fails the whole call, even though "g" alone would resolve.
  EXPECT_EQ(resolve({{"g", 10u}, {"x", 987654321u}}, params).message(),
            "control \"x\": the plug-in has no parameter with the id 987654321");
  // No controls is a success with an empty list, not an error.
  EXPECT_TRUE(resolve({}, params)->empty());
}

}  // namespace
}  // namespace korvel::plate
