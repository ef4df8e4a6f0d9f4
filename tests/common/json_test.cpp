// Reading JSON that came from outside: every fault of the text is a message, never an exception.
// Writing a journal to a file a piece at a time.
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/json.h"
#include "common/json_read.h"
#include "support/scoped.h"

namespace korvel {
namespace {

TEST(ParseJson, EveryFaultOfTheTextIsAMessage) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"{\"a\": ", "parse error at line 1, column 7: syntax error while parsing value - unexpected end of input; "
                   "expected '[', '{', or a literal"},
      // Found by the profile fuzz target: the reader throws out_of_range, not parse_error, for it.
      {"[1e400]", "number overflow parsing '1e400'"},
      {"{\"cpu_budget\": -1e999}", "number overflow parsing '-1e999'"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.message(), c.message) << c.text;
  }
  const auto parsed = parse_json(R"({"big": 1e308, "list": [1, "two"]})");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ((*parsed)["list"][1], "two");
}

// A journal of many pieces, with a plug-in's text that is not UTF-8: the file holds exactly the text
// json_indented gives, with and without the final line feed; a folder that is not there leaves no file
// and says why.
TEST(WriteJson, TheFileIsTheIndentedTextWrittenInPieces) {
  testing::TempFolder dir;
  Json journal = {{"kind", "aggregate"}, {"reports", Json::array()}};
  for (int i = 0; i < 3000; ++i)
    journal["reports"].push_back({{"bundle", "Gain" + std::to_string(i) + ".vst3"}, {"evidence", "ok \xff\xfe bytes"}, {"seconds", i * 0.25}});
  ASSERT_GT(json_indented(journal, false).size(), 3u * 64 * 1024);
  for (const bool line_feed : {false, true}) {
    const auto path = dir / "journal.json";
    ASSERT_TRUE(write_json_atomic(path, journal, line_feed));
    EXPECT_EQ(*read_file(path), json_indented(journal, line_feed)) << line_feed;
  }
  const auto written = write_json_atomic(dir / "no" / "journal.json", journal, false);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.message(), (dir / "no" / "journal.json").string() + ": No such file or directory");
}

}  // namespace
}  // namespace korvel
