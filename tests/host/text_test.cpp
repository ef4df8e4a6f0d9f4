// Reading VST3 text fields, class ids and subcategories.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/vst3/module.h"
#include "host/vst3/text.h"

namespace korvel::host {
using namespace ::korvel::host::vst3;
namespace {

TEST(TextOf, ReadsUpToNulTrimsAndReplacesInvalidUtf8) {
  struct Case {
    std::string field;  // all bytes of the field
    std::string want;
  };
  const Case cases[] = {
      {std::string("  Gain  \0junk", 13), "Gain"},
      {"abcdefgh", "abcdefgh"},                              // full field, no NUL
      {"caf\xC3\xA9", "caf\xC3\xA9"},                        // valid UTF-8 kept
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                    // invalid byte
      {"x\xE2\x82", "x\xEF\xBF\xBD"},                        // truncated sequence: one U+FFFD
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {std::string("\0abc", 4), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(c.field.data(), c.field.size()), c.want) << c.field;
  }
}

TEST(TextOf, NeverReadsPastTheField) {
  const char field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(text_of(field, sizeof field), "abcd");
  EXPECT_EQ(text_of(field, 2), "ab");
}

TEST(Text16, ReadsUnitsReplacesUnpairedSurrogates) {
  char16_t units[128] = {};
  const std::u16string text = u" Mix \xD83D\xDE00 ";
  std::copy(text.begin(), text.end(), units);
  EXPECT_EQ(text16(units), "Mix \xF0\x9F\x98\x80");

  char16_t lone[128] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(text16(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

  char16_t full[128];
  std::fill(std::begin(full), std::end(full), u'z');
  EXPECT_EQ(text16(full), std::string(128, 'z'));
}

TEST(CidHex, TwoUpperCaseDigitsPerByteInStoredOrder) {
  Cid cid{};
  for (int i = 0; i < 16; ++i) cid[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(cid_hex(cid), "000102030405060708090A0B0C0D0E0F");
  cid.fill(0xAB);
  EXPECT_EQ(cid_hex(cid), "ABABABABABABABABABABABABABABABAB");
}

TEST(IsInstrument, AnyTrimmedPieceEqualToInstrumentIgnoringCase) {
  EXPECT_TRUE(is_instrument("Instrument|Synth"));
  EXPECT_TRUE(is_instrument("Fx| instrument"));
  EXPECT_TRUE(is_instrument("INSTRUMENT"));
  EXPECT_FALSE(is_instrument("Instrumental"));
  EXPECT_FALSE(is_instrument("Fx|Synth"));
  EXPECT_FALSE(is_instrument(""));
  EXPECT_FALSE(is_instrument("Fx|Instrument Synth"));
}

}  // namespace
}  // namespace korvel::host
