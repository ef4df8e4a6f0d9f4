// Reading chords: the chord step's strict rule and the scenario child's lenient one.
#include <gtest/gtest.h>

#include "rig/chord.h"

namespace korvel::rig {
namespace {

using Notes = std::vector<std::uint8_t>;

TEST(Chord, StepReadingIsStrict) {
  const struct {
    const char* text;
    std::optional<Notes> notes;
  } cases[] = {
      {"60,64,67", Notes{60, 64, 67}},
      {"+60", Notes{60}},
      {"0,127", Notes{0, 127}},
      {"060", Notes{60}},
      {"60,,64", std::nullopt},
      {"128", std::nullopt},
      {"255", std::nullopt},
      {"256", std::nullopt},
      {"-1", std::nullopt},
      {"60,", std::nullopt},
      {"6x", std::nullopt},
      {"++60", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_chord_step(c.text), c.notes) << c.text;
}

TEST(Chord, ChildReadingSkipsWhatDoesNotParse) {
  EXPECT_EQ(parse_chord_lenient("60,x,64"), (Notes{60, 64}));
  EXPECT_EQ(parse_chord_lenient("60, 64"), (Notes{60}));  // " 64" holds a space
  EXPECT_EQ(parse_chord_lenient("200,+36,,256"), (Notes{200, 36}));
  EXPECT_EQ(parse_chord_lenient("x"), Notes{});
}

}  // namespace
}  // namespace korvel::rig
