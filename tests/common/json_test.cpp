// Reading JSON that came from outside: every fault of the text is a message, never an exception.
#include <gtest/gtest.h>

#include "common/json_read.h"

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

}  // namespace
}  // namespace korvel
