// korvel's JSON5 reader: every form JSON5 adds to JSON reads as the value it writes, plain JSON reads
// as JSON does, and text that is not JSON5 is refused with the line and column of the fault.
#include "common/json5.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel {
namespace {

Json read(std::string_view text) {
  auto parsed = parse_json5(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << parsed.message();
  return parsed ? *parsed : Json();
}

TEST(Json5, EveryFormJson5AddsReadsAsItsValue) {
  struct Case {
    const char* text;
    const char* json;  // the value, as JSON
  } cases[] = {
      {"// a comment\n{/* and another */ \"a\": 1 // to the line's end\n}", R"({"a":1})"},
      {"{\"a\": [1, 2,],}", R"({"a":[1,2]})"},
      {"{a: 1, $b_2: 2, _: 3, Ünïcode: 4, \\u0061b: 5}", R"({"$b_2":2,"_":3,"a":1,"ab":5,"Ünïcode":4})"},
      {"{'single': 'it\\'s \"quoted\"'}", R"({"single":"it's \"quoted\""})"},
      {"'one \\\n  line'", R"("one   line")"},
      {"'crlf \\\r\nline'", R"("crlf line")"},
      {"'\\x41\\u00e9\\ud83c\\udfb5\\0\\v\\q'", "\"A\\u00e9\\ud83c\\udfb5\\u0000\\u000bq\""},
      {"[0x1F, 0XaB, -0x10, +1, .5, 5., -.25e1, 1e3, 18446744073709551615, -9223372036854775808]",
       "[31,171,-16,1,0.5,5.0,-2.5,1000.0,18446744073709551615,-9223372036854775808]"},
      {"\xEF\xBB\xBF\xC2\xA0[\xE2\x80\xA8null,\ttrue,\vfalse\f]\xE2\x80\xA9", "[null,true,false]"},
      {"{\"a\": 1, a: 2}", R"({"a":2})"},
      {"[[], {}, [{},],]", "[[],{},[{}]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), Json::parse(c.json)) << c.text;

  const Json numbers = read("[Infinity, -Infinity, +Infinity, NaN, -NaN, 1e400]");
  ASSERT_EQ(numbers.size(), 6u);
  EXPECT_EQ(numbers[0].get<double>(), INFINITY);
  EXPECT_EQ(numbers[1].get<double>(), -INFINITY);
  EXPECT_EQ(numbers[2].get<double>(), INFINITY);
  EXPECT_TRUE(std::isnan(numbers[3].get<double>()));
  EXPECT_TRUE(std::isnan(numbers[4].get<double>()));
  EXPECT_EQ(numbers[5].get<double>(), INFINITY);
  EXPECT_TRUE(read("-0x0").is_number_float());
  EXPECT_TRUE(std::signbit(read("-0").get<double>()));
}

TEST(Json5, PlainJsonReadsAsJsonDoes) {
  const char* text =
      R"({"Name": "Gain", "Classes": [{"CID": "4B52", "Flags": 1, "n": -3.5e-2, "u": "\u00e9\n"}], "x": null})";
  EXPECT_EQ(read(text), Json::parse(text));
}

TEST(Json5, TextThatIsNotJson5IsRefusedWhereItGoesWrong) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "line 1, column 1: the text ends where a value belongs"},
      {"{\"a\": 1,,}", "line 1, column 9: unexpected ',' where a key belongs"},
      {"[1,,]", "line 1, column 4: unexpected ',' where a value belongs"},
      {"{\n  \"a\": 1\n  \"b\": 2\n}", "line 3, column 3: unexpected '\"' in an object, where ',' or '}' belongs"},
      {"{\"a\" 1}", "line 1, column 6: unexpected '1' after a key, where ':' belongs"},
      {"{1: 2}", "line 1, column 2: unexpected '1' where a key belongs"},
      {"[1] 2", "line 1, column 5: unexpected '2' after the value"},
      {"\r\n\r\n  }", "line 3, column 3: unexpected '}' where a value belongs"},
      {"[\n/* open", "line 2, column 1: a comment begun here is not closed"},
      {"{a: 'no end\n}", "line 1, column 5: a string begun here is not closed on its line"},
      {"'\\1'", "line 1, column 3: \\1 is not an escape JSON5 allows"},
      {"'\\08'", "line 1, column 3: a digit after \\0 is not an escape JSON5 allows"},
      {"'\\x4'", "line 1, column 4: a \\x escape needs two hex digits"},
      {"'\\ud800'", "line 1, column 8: a \\u escape is half of a surrogate pair"},
      {"[01]", "line 1, column 3: a number does not begin with 0 and go on with digits"},
      {"[.]", "line 1, column 2: a number has no digits"},
      {"[1e]", "line 1, column 4: unexpected ']' in a number's exponent, where a digit belongs"},
      {"[0x]", "line 1, column 4: unexpected ']' where a hex digit belongs"},
      {"[12abc]", "line 1, column 4: unexpected 'a' after a number"},
      {"[Infinite]", "line 1, column 2: a number is not written as JSON5 writes one"},
      {"[undefined]", "line 1, column 2: 'undefined' is not a value"},
      {"[True]", "line 1, column 2: 'True' is not a value"},
      {"{\"a\": \"\xC3\x28\"}", "line 1, column 8: the text is not UTF-8"},
      {"[1]\xFF", "line 1, column 4: the text is not UTF-8"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_json5(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.message(), c.message) << c.text;
  }
  // Nesting deep enough to exhaust a stack is refused, not followed.
  const std::string deep(100000, '[');
  EXPECT_EQ(parse_json5(deep).message(), "line 1, column 514: values nested deeper than 512");
}

}  // namespace
}  // namespace korvel
