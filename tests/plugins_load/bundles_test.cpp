// The three bundles as a host finds them: layout, exported names, and a
// moduleinfo.json that says exactly what the factory says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "common/files.h"
#include "common/json.h"
#include "common/json5.h"
#include "platform/process.h"
#include "plugins_load/harness.h"

namespace korvel::plugtest {
namespace {

std::string hex_of(const char* cid) {
    std::string out;
    char two[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(cid[i]));
        out += two;
    }
    return out;
}

std::string joined(const Json& pieces) {
    std::string out;
    for (const auto& p : pieces) out += (out.empty() ? "" : "|") + p.get<std::string>();
    return out;
}

class BundleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BundleTest, ExportsOnlyTheThreeEntryPoints) {
    const std::string name = GetParam();
    ASSERT_TRUE(std::filesystem::is_regular_file(binary_path(name)));
    const auto run = platform::run_tool({"nm", "-D", "--defined-only", binary_path(name)});
    ASSERT_TRUE(run.succeeded()) << run.err;
    std::set<std::string> names;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find_last_of(' ');
        names.insert(space == std::string::npos ? line : line.substr(space + 1));
    }
    EXPECT_EQ(names, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

TEST_P(BundleTest, ModuleInfoMatchesTheFactory) {
    const std::string name = GetParam();
    const auto text = read_file(bundle_path(name) + "/Contents/Resources/moduleinfo.json");
    ASSERT_TRUE(text.ok());
    const auto parsed = parse_json5(text.value());
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    const Json& info = *parsed;
    Module m = open_module(name);
    ASSERT_TRUE(m.factory);

    EXPECT_EQ(info["Name"], name);
    v::PFactoryInfo factory{};
    ASSERT_EQ(m.factory->getFactoryInfo(&factory), v::kResultOk);
    EXPECT_EQ(info["Factory Info"]["Vendor"], factory.vendor);

    const Json& classes = info["Classes"];
    ASSERT_EQ(static_cast<int>(classes.size()), m.factory->countClasses());
    for (int i = 0; i < m.factory->countClasses(); ++i) {
        v::PClassInfo2 c{};
        ASSERT_EQ(m.factory->getClassInfo2(i, &c), v::kResultOk);
        const Json& entry = classes[static_cast<std::size_t>(i)];
        EXPECT_EQ(entry["CID"], hex_of(c.cid));
        EXPECT_EQ(entry["Category"], c.category);
        EXPECT_EQ(entry["Name"], c.name);
        EXPECT_EQ(entry["Vendor"], c.vendor);
        EXPECT_EQ(entry["Version"], c.version);
        EXPECT_EQ(entry["SDKVersion"], c.sdkVersion);
        EXPECT_EQ(joined(entry["Sub Categories"]), c.subCategories);
        EXPECT_EQ(entry["Class Flags"], c.classFlags);
        EXPECT_EQ(entry["Cardinality"], c.cardinality);

        v::PClassInfo plain{};
        ASSERT_EQ(m.factory->getClassInfo(i, &plain), v::kResultOk);
        EXPECT_EQ(std::memcmp(plain.cid, c.cid, 16), 0);
    }
    v::PClassInfo2 beyond{};
    EXPECT_NE(m.factory->getClassInfo2(m.factory->countClasses(), &beyond), v::kResultOk);
}

TEST_P(BundleTest, FactoryRefusesUnknownClassesAndInterfaces) {
    Module m = open_module(GetParam());
    ASSERT_TRUE(m.factory);
    void* obj = reinterpret_cast<void*>(1);
    const v::Uid nobody = v::make_uid(1, 2, 3, 4);
    EXPECT_NE(m.factory->createInstance(nobody.data(), v::IComponent::iid.data(), &obj), v::kResultOk);
    EXPECT_EQ(obj, nullptr);

    v::PClassInfo first{};
    ASSERT_EQ(m.factory->getClassInfo(0, &first), v::kResultOk);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(m.factory->createInstance(first.cid, v::IPlugFrame::iid.data(), &obj), v::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_TRUE(m.exit());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BundleTest, ::testing::Values("Gain", "Synth", "Faulty"));

}  // namespace
}  // namespace korvel::plugtest
