// The class list of a factory, read from a factory object that reports odd fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "host/vst3/module.h"

namespace korvel::host {
using namespace ::korvel::host::vst3;
namespace {

namespace vst = korvel::vst3;

struct FakeClass {
  vst::Uid cid;
  std::string category;
  std::string name;  // copied with memcpy: may fill the field without a NUL
  std::optional<std::string> vendor2;  // set: getClassInfo2 succeeds with this vendor
  std::string subcategories2;
  std::string version2;
  bool info_fails = false;
  // The Unicode record (the third factory): answered when set.
  std::optional<std::u16string> wide_name = std::nullopt;
  std::u16string wide_vendor = u"";
  std::u16string wide_version = u"";
};

template <std::size_t N>
void put(char (&field)[N], const std::string& text) {
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

template <std::size_t N>
void put16(char16_t (&field)[N], const std::u16string& text) {
  std::copy_n(text.data(), std::min(text.size(), N - 1), field);
}

class FakeFactory final : public vst::Object<vst::IPluginFactory3> {
 public:
  FakeFactory(std::vector<FakeClass> classes, const char* vendor, bool with_info)
      : classes_(std::move(classes)), vendor_(vendor), with_info_(with_info) {}

  vst::tresult getFactoryInfo(vst::PFactoryInfo* info) override {
    if (!with_info_) return vst::kNotImplemented;
    std::memset(info, 0, sizeof *info);
    put(info->vendor, std::string(vendor_));
    return vst::kResultOk;
  }
  vst::int32 countClasses() override { return static_cast<vst::int32>(classes_.size()); }
  vst::tresult getClassInfo(vst::int32 index, vst::PClassInfo* info) override {
    const FakeClass& c = classes_.at(static_cast<std::size_t>(index));
    if (c.info_fails) return vst::kResultFalse;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, c.cid.bytes, 16);
    std::memcpy(info->category, c.category.data(), std::min(c.category.size(), sizeof info->category));
    std::memcpy(info->name, c.name.data(), std::min(c.name.size(), sizeof info->name));
    return vst::kResultOk;
  }
  vst::tresult createInstance(vst::FIDString, vst::FIDString, void** obj) override {
    *obj = nullptr;
    return vst::kNoInterface;
  }
  vst::tresult getClassInfo2(vst::int32 index, vst::PClassInfo2* info) override {
    const FakeClass& c = classes_.at(static_cast<std::size_t>(index));
    if (!c.vendor2) return vst::kResultFalse;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, c.cid.bytes, 16);
    put(info->category, c.category);
    put(info->name, c.name);
    put(info->vendor, *c.vendor2);
    put(info->subCategories, c.subcategories2);
    put(info->version, c.version2);
    return vst::kResultOk;
  }
  vst::tresult getClassInfoUnicode(vst::int32 index, vst::PClassInfoW* info) override {
    const FakeClass& c = classes_.at(static_cast<std::size_t>(index));
    if (!c.wide_name) return vst::kResultFalse;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, c.cid.bytes, 16);
    put(info->category, c.category);
    put16(info->name, *c.wide_name);
    put(info->subCategories, c.subcategories2);
    put16(info->vendor, c.wide_vendor);
    put16(info->version, c.wide_version);
    return vst::kResultOk;
  }
  vst::tresult setHostContext(vst::FUnknown*) override { return vst::kResultOk; }

 private:
  std::vector<FakeClass> classes_;
  const char* vendor_;
  bool with_info_;
};

Loaded module_of(std::vector<FakeClass> classes, const char* vendor = "Factory Co", bool with_info = true) {
  return Loaded{"fake.vst3", vst::IPtr<vst::IPluginFactory>(vst::make_object<FakeFactory>(std::move(classes), vendor, with_info))};
}

TEST(Classes, ReadsEveryFieldAndFallsBackToTheFactoryVendor) {
  const std::string full_name(64, 'N');  // fills the field to its last byte, no NUL
  const auto listed = classes(module_of({
      {vst::make_uid(1, 2, 3, 4), "Audio Module Class", "  Padded  ", std::string("Class Co"), "Fx|Delay", "1.2.3"},
      {vst::make_uid(5, 6, 7, 8), "Component Controller Class", "Ctrl", std::string(""), "", ""},
      {vst::make_uid(9, 9, 9, 9), "Audio Module Class", full_name, std::nullopt, "", ""},  // no ClassInfo2
      {vst::make_uid(0, 0, 0, 10), "Audio Module Class", "EmptyVendor", std::string(""), "Instrument", "2"},
      {vst::make_uid(1, 1, 1, 1), "Audio Module Class", "Broken", std::string("X"), "", "", true},
      {vst::make_uid(2, 2, 2, 2), "Audio Module Classy", "Other", std::string("X"), "", ""},
  }));
  ASSERT_EQ(listed.size(), 3u);

  EXPECT_EQ(listed[0].name, "Padded");
  EXPECT_EQ(listed[0].vendor, "Class Co");
  EXPECT_EQ(listed[0].version, "1.2.3");
  EXPECT_EQ(listed[0].subcategories, "Fx|Delay");
  EXPECT_EQ(listed[0].id(), "00000001000000020000000300000004");

  EXPECT_EQ(listed[1].name, full_name);
  EXPECT_EQ(listed[1].vendor, "Factory Co");
  EXPECT_EQ(listed[1].version, "");
  EXPECT_EQ(listed[1].subcategories, "");

  EXPECT_EQ(listed[2].vendor, "Factory Co");
  EXPECT_TRUE(listed[2].is_instrument());
  EXPECT_EQ(listed[2].id(), "000000000000000000000000000000" "0A");
}

// A class whose name only the Unicode record can hold is read from it when the 8-bit record is
// refused; a class whose 8-bit record reads fine is listed from that record alone.
TEST(Classes, AClassRefusedInEightBitsIsReadFromItsUnicodeRecord) {
  FakeClass wide{vst::make_uid(3, 3, 3, 3), "Audio Module Class", "", std::nullopt, "Fx|Dynamics", "", true};
  wide.wide_name = u"  Verst\u00e4rker \u5897\u5e45 \u0645\u0636\u062e\u0645 ";
  wide.wide_vendor = u"\u00c9diteur";
  wide.wide_version = u"2.0";
  FakeClass no_vendor = wide;
  no_vendor.cid = vst::make_uid(4, 4, 4, 4);
  no_vendor.wide_name = std::u16string(u"Bad ") + char16_t(0xD800) + u"x";
  no_vendor.wide_vendor = u"";
  FakeClass controller = wide;
  controller.cid = vst::make_uid(5, 5, 5, 5);
  controller.category = "Component Controller Class";
  FakeClass refused_twice{vst::make_uid(6, 6, 6, 6), "Audio Module Class", "Gone", std::nullopt, "", "", true};
  FakeClass plain{vst::make_uid(7, 7, 7, 7), "Audio Module Class", "Plain", std::string("Class Co"), "Fx", "1.0"};
  plain.wide_name = u"Not this one";

  const auto listed = classes(module_of({wide, no_vendor, controller, refused_twice, plain}));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "Verst\u00e4rker \u5897\u5e45 \u0645\u0636\u062e\u0645");
  EXPECT_EQ(listed[0].vendor, "\u00c9diteur");
  EXPECT_EQ(listed[0].version, "2.0");
  EXPECT_EQ(listed[0].subcategories, "Fx|Dynamics");
  EXPECT_EQ(listed[0].id(), "00000003000000030000000300000003");
  EXPECT_EQ(listed[1].name, "Bad \uFFFDx");
  EXPECT_EQ(listed[1].vendor, "Factory Co");
  EXPECT_EQ(listed[2].name, "Plain");
  EXPECT_EQ(listed[2].vendor, "Class Co");
}

TEST(Classes, OtherCategoriesOnlyGiveAnEmptyList) {
  EXPECT_TRUE(classes(module_of({{vst::make_uid(5, 6, 7, 8), "Component Controller Class", "Ctrl",
                                  std::nullopt, "", ""}}))
                  .empty());
  EXPECT_TRUE(classes(module_of({})).empty());
}

TEST(Classes, NoFactoryInfoMeansNoFactoryVendor) {
  const auto listed = classes(module_of({{vst::make_uid(1, 2, 3, 4), "Audio Module Class", "A", std::nullopt, "", ""}},
                                        "Ignored", false));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].vendor, "");
}

}  // namespace
}  // namespace korvel::host
