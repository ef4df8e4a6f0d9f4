// The parent's reading of a class-listing child's answer.
#include <gtest/gtest.h>

#include "run/class_list.h"

namespace korvel {
namespace {

TEST(ClassList, AnswersAreReadAsClassesOrTheirError) {
  auto listed = class_list_detail::classes_of(Json::parse(
      R"({"classes": [{"id": "AA", "name": "One", "vendor": "v", "version": "1"}, {"id": "BB"}, {"name": "no id"}, 7]})"));
  ASSERT_TRUE(listed) << listed.message();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].name, "One");
  EXPECT_EQ(class_json((*listed)[0]), Json::parse(R"({"id": "AA", "name": "One", "vendor": "v", "version": "1"})"));
  EXPECT_EQ((*listed)[1].id, "BB");
  EXPECT_EQ((*listed)[1].name, "");

  auto failed = class_list_detail::classes_of(Json::parse(R"({"error": "X.vst3 is not there"})"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.message(), "X.vst3 is not there");
  EXPECT_EQ(class_list_detail::classes_of(Json::object()).message(), "the class list came without classes");
}

TEST(ClassList, OnlyAChildThatCheckedALaterClassNamesItForTheRunId) {
  const struct {
    const char* result;
    const char* later;
  } cases[] = {
      {R"({"ok": true, "class": {"id": "BB", "name": "Two"}, "first_class": false})", "BB"},
      {R"({"ok": true, "class": {"id": "AA", "name": "One"}, "first_class": true})", ""},
      {R"({"ok": true, "class": {"id": "AA"}})", ""},  // a child of an older korvel
      {R"({"ok": false, "class": null, "died": "killed"})", ""},
      {R"({"ok": true, "class": "BB", "first_class": false})", ""},
      {R"({"ok": true, "class": {"id": 7}, "first_class": false})", ""},
      {R"({"ok": true, "class": {"id": "BB"}, "first_class": "no"})", ""},
      {R"([1, 2])", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(later_class_of(Json::parse(c.result)), c.later) << c.result;
}

}  // namespace
}  // namespace korvel
