// Loading LV2 bundles through lilv: the plug-ins each describes as classes, and every fault of a
// bundle or of making a plug-in as its one line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/lv2/adapter.h"
#include "host/lv2/bundle.h"
#include "host/lv2/checks.h"
#include "lv2/lv2_support.h"
#include "rig/step_table.h"
#include "rig/world.h"
#include "support/load_failure.h"
#include "support/scoped.h"

namespace korvel::host::lv2 {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using ::korvel::testing::TempFolder;

// Loads each bundle, compares its single class with what its Turtle says, then loads it a second
// time to see that the module is shared.
TEST(Lv2Load, BundlesListTheirPluginsAsClasses) {
  struct Case {
    fs::path path;
    std::string uri, name, vendor, version, subcategories;
    bool instrument;
  };
  const Case cases[] = {
      {fixture("Gain.lv2"), kGainUri, "Gain", "korvel", "1.0", "Amplifier", false},
      {fixture("Synth.lv2"), kSynthUri, "Synth", "korvel", "1.0", "Instrument", true},
      {example("eg-amp.lv2"), kAmpUri, "Simple Amplifier", "", "", "Amplifier", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(is_lv2_path(c.path));
    auto module = load_bundle(c.path);
    ASSERT_TRUE(module.ok()) << module.message();
    const auto classes = (*module)->classes();
    // Fatal, since the lines below read classes[0].
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].id, c.uri);
    EXPECT_EQ(classes[0].name, c.name);
    EXPECT_EQ(classes[0].vendor, c.vendor);
    EXPECT_EQ(classes[0].version, c.version);
    EXPECT_EQ(classes[0].subcategories, c.subcategories);
    EXPECT_EQ(classes[0].is_instrument(), c.instrument);
    // The loader hands out the general module type and the hard real-time claim is kept in the LV2
    // one, so the cast relies on load_bundle having made a BundleModule. It is not checked at run
    // time.
    EXPECT_TRUE(static_cast<const BundleModule&>(**module).bundle().plugins[0].hard_rt_capable);  // all three claim it
    // a second load is the same module
    auto again = load_bundle(c.path.string() + "/");
    ASSERT_TRUE(again.ok());
    // path() returns a reference, so equal addresses mean one module object and not two with equal
    // paths. The first result is still held here, and the slash added to the second path shows
    // that a path's spelling does not make a new module.
    EXPECT_EQ(&(*again)->path(), &(*module)->path());
  }
}

TEST(Lv2Load, OneBundleOfSeveralPluginsListsEachInUriOrder) {
  auto module = load_bundle(fixture("Multi.lv2"));
  ASSERT_TRUE(module.ok()) << module.message();
  const auto classes = (*module)->classes();
  ASSERT_EQ(classes.size(), 12u);
  // The order is that of text, not of numbers: gain-1 comes before gain-10 because it is a prefix
  // of it, and both come before gain-2. That is why the twelfth place, index 11, goes to gain-9.
  EXPECT_EQ(classes[0].id, "https://korvel.dev/plugins/multi#gain-1");
  EXPECT_EQ(classes[1].id, "https://korvel.dev/plugins/multi#gain-10");  // as lilv orders URIs
  EXPECT_EQ(classes[11].id, "https://korvel.dev/plugins/multi#gain-9");
  EXPECT_EQ(classes[11].name, "Gain 9");
  // Making the first and the last shows that create() goes by the id it is given: a lookup that
  // took the first plug-in of the bundle would give the wrong name for gain-9.
  for (const PluginClass& c : {classes[0], classes[11]}) {
    auto plugin = (*module)->create(c.id);
    ASSERT_TRUE(plugin.ok()) << plugin.message();
    EXPECT_EQ((*plugin)->plugin_class().name, c.name);
    auto processor = (*plugin)->start_processing(48000, 64);
    ASSERT_TRUE(processor.ok());
    // The input comes back unchanged, so the instance made is one that really runs, with its gain
    // at a default that leaves the level alone.
    EXPECT_FLOAT_EQ(block(**processor, 64, 0.25f).left[3], 0.25f);
  }
}

TEST(Lv2Load, APathIsABundleOnlyAsAFolderWithAManifest) {
  TempFolder dir;
  fs::create_directories(dir.path() / "Empty.lv2");
  fs::create_directories(dir.path() / "Named.LV2");
  // An empty manifest is enough for this test: the path checks ask whether the file is there and
  // do not parse it.
  std::ofstream(dir.path() / "Named.LV2" / "manifest.ttl") << "";
  std::ofstream(dir.path() / "File.lv2") << "";
  fs::create_directories(dir.path() / "Other");
  std::ofstream(dir.path() / "Other" / "manifest.ttl") << "";
  EXPECT_FALSE(is_lv2_path(dir.path() / "Empty.lv2"));
  EXPECT_TRUE(is_lv2_name(dir.path() / "Empty.lv2"));  // a bundle by its name, whose fault loading names
  EXPECT_FALSE(is_lv2_name(dir.path() / "Other"));
  EXPECT_TRUE(is_lv2_path(dir.path() / "Named.LV2"));
  // A path that ends in a slash has an empty filename in std::filesystem, so its extension is
  // found only once the slashes are taken off.
  EXPECT_TRUE(is_lv2_path(dir.path().string() + "/Named.LV2//"));
  EXPECT_FALSE(is_lv2_path(dir.path() / "File.lv2"));
  EXPECT_FALSE(is_lv2_path(dir.path() / "Other"));
  // This path was not created: the answer for it has to be a plain false and not an exception from
  // the file system.
  EXPECT_FALSE(is_lv2_path(dir.path() / "Gone.lv2"));
  // what a folder check is told of a path named as a bundle, and of a bundle named otherwise
  EXPECT_TRUE(bundle_has_code(dir.path() / "Named.LV2").ok());
  // The two refusals differ so that the user learns which it is: a folder that lacks its manifest,
  // or a file where a folder is needed. Named.LV2 passes above with an empty manifest and no
  // binary beside it.
  EXPECT_EQ(bundle_has_code(dir.path() / "Empty.lv2").message(), (dir.path() / "Empty.lv2").string() + " is a folder without manifest.ttl");
  EXPECT_EQ(bundle_has_code(dir.path() / "File.lv2").message(), (dir.path() / "File.lv2").string() + " is a plain file, not a bundle");
  // Goes by what the folder holds and not by its name, so for these two folders it answers the
  // opposite of is_lv2_name.
  EXPECT_TRUE(looks_like_bundle(dir.path() / "Other"));
  EXPECT_FALSE(looks_like_bundle(dir.path() / "Empty.lv2"));
}

TEST(Lv2Load, EachFaultOfABundleIsOneLine) {
  TempFolder dir;
  const std::string p = dir.path().string();
  // The binary this names is written below as plain text, so the file is there and the fault lies
  // in its being no ELF file.
  const std::string manifest_of_text = describe(std::string(kFaults) + "#text", "Text.so");
  struct Case {
    fs::path path;
    std::string message;
  };
  const Case cases[] = {
      {dir.path() / "Gone.lv2", p + "/Gone.lv2 is not there"},
      {bundle(dir.path(), "Bare.lv2", {}, false), p + "/Bare.lv2 is not an LV2 bundle: there is no manifest.ttl in it"},
      {bundle(dir.path(), "Torn.lv2", {{"manifest.ttl", "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<urn:x> a lv2:Plugin ;\n  lv2:binary \n"}}, false),
       p + "/Torn.lv2: manifest.ttl does not parse as Turtle: line 4, column 0: expected object"},
      {bundle(dir.path(), "Seen.lv2",
              {{"manifest.ttl", "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n<urn:x> rdfs:seeAlso <plugin.ttl> .\n"},
               {"plugin.ttl", "<urn:x> <urn:y> \"open\n"}},
              false),
       p + "/Seen.lv2: plugin.ttl does not parse as Turtle: line 1, column 22: line end in short string"},
      {bundle(dir.path(), "Nothing.lv2", {{"manifest.ttl", "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"}}, false),
       p + "/Nothing.lv2 describes no LV2 plug-in"},
      {bundle(dir.path(), "Missing.lv2", {{"manifest.ttl", describe(std::string(kFaults) + "#missing", "Nope.so")}}, false),
       p + "/Missing.lv2: the binary of " + kFaults + "#missing, Nope.so, is not there"},
      {bundle(dir.path(), "Text.lv2", {{"manifest.ttl", manifest_of_text}, {"Text.so", "not code\n"}}, false),
       p + "/Text.lv2 is not an LV2 plug-in: Text.so is not an ELF file"},
      {bundle(dir.path(), "Unlisted.lv2", {{"manifest.ttl", describe(std::string(kFaults) + "#unlisted", "Faults.so")}}),
       p + "/Unlisted.lv2: Faults.so does not list " + kFaults + "#unlisted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string message = ::korvel::testing::load_failure(load_bundle, c.path);
    EXPECT_EQ(message, c.message);
    // Tested apart from the wording, so that a message which has changed still has to stay on one
    // line.
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
}

TEST(Lv2Load, APluginItsBinaryCannotGiveFailsAloneAndTheBundlesOthersLoad) {
  // one binary lists one of the two URIs said to be in it; another binary is not there
  TempFolder dir;
  const std::string p = dir.path().string();
  // The URI's ending does not matter here: what a plug-in requires is read from the Turtle, and
  // this manifest states no required option, so create() succeeds.
  const std::string sound = std::string(kFaults) + "#needs-option";
  const std::string unlisted = std::string(kFaults) + "#beside-unlisted";
  const std::string missing = std::string(kFaults) + "#beside-missing";
  const fs::path path = bundle(dir.path(), "Some.lv2",
                               {{"manifest.ttl", describe(sound, "Faults.so") + describe(unlisted, "Faults.so") +
                                                     describe(missing, "Nope.so")}});
  auto module = load_bundle(path);
  // One plug-in that can be made is enough for the bundle to load. Missing.lv2 and Unlisted.lv2 in
  // the test above hold the same faults in their only plug-in, and there the load itself fails.
  ASSERT_TRUE(module.ok()) << module.message();
  // The two that cannot be made stay in the list, and their faults come out of create() with the
  // lines a failed load would have given.
  EXPECT_EQ((*module)->classes().size(), 3u);  // each still gets its verdict
  EXPECT_TRUE((*module)->create(sound).ok());
  const struct {
    std::string uri, message;
  } cases[] = {
      {unlisted, p + "/Some.lv2: Faults.so does not list " + unlisted},
      {missing, p + "/Some.lv2: the binary of " + missing + ", Nope.so, is not there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto made = (*module)->create(c.uri);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.message(), c.message);
  }
  // the bundle is not well formed, whichever of its plug-ins is checked; the sound one is checked whole
  const format::Outcome checked = format::lv2_checks(path, sound);
  ASSERT_FALSE(checked.checks.empty());
  EXPECT_EQ(checked.checks[0].name, "bundle");
  EXPECT_FALSE(checked.checks[0].ok);
  // "#beside-missing" sorts before "#beside-unlisted", the reverse of the order in cases, hence
  // index 1 before index 0. Both faults are joined into the one detail of the bundle check.
  EXPECT_EQ(checked.checks[0].detail, cases[1].message + "; " + cases[0].message);  // in URI order
  EXPECT_EQ(checked.checks.back().name, "presets");  // the last, after the lifecycle
  for (const auto& check : checked.checks) {
    if (check.name != "bundle") {
      EXPECT_TRUE(check.ok) << check.name << ": " << check.detail;
    }
  }
  // Only the bundle check is reported for a plug-in its binary does not list, so a caller cannot
  // count on the later checks being there.
  EXPECT_EQ(format::lv2_checks(path, unlisted).checks.size(), 1u);  // never made
}

TEST(Lv2Load, APluginNeedingWhatKorvelDoesNotProvideOrRefusingIsOneLine) {
  TempFolder dir;
  const std::string needs = std::string(kFaults) + "#needs-feature";
  const std::string refuses = std::string(kFaults) + "#refuses";
  const std::string options = "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n";
  // urid#map is a feature korvel provides, so of the two required here the message below has to
  // name the unknown one alone. The second plug-in requires nothing, which lets create() get as
  // far as its instantiate.
  const fs::path path = bundle(
      dir.path(), "Faults.lv2",
      {{"manifest.ttl", options + describe(needs, "Faults.so",
                                           "; lv2:requiredFeature <http://lv2plug.in/ns/ext/urid#map> , <urn:korvel:test#unknown>") +
                            describe(refuses, "Faults.so")}});
  auto module = load_bundle(path);
  ASSERT_TRUE(module.ok()) << module.message();
  // Neither plug-in can be made, yet the bundle loads and lists both: a missing feature and a
  // refusal are faults of create(), not of the load.
  EXPECT_EQ((*module)->classes().size(), 2u);
  // In URI order the first is "#needs-feature"; its description says nothing of hard real time,
  // and that has to read as false.
  EXPECT_FALSE(static_cast<const BundleModule&>(**module).bundle().plugins[0].hard_rt_capable);  // no claim

  auto needing = (*module)->create(needs);
  ASSERT_FALSE(needing.ok());
  EXPECT_EQ(needing.message(), needs + " requires the feature urn:korvel:test#unknown, which korvel does not provide");
  auto refusing = (*module)->create(refuses);
  ASSERT_FALSE(refusing.ok());
  EXPECT_EQ(refusing.message(), refuses + ": its instantiate gave no instance");
  auto unknown = (*module)->create("urn:korvel:test#none");
  ASSERT_FALSE(unknown.ok());
  // This message starts with the bundle's path and not with a plug-in's URI, since the bundle has
  // no plug-in of that URI to speak for.
  EXPECT_EQ(unknown.message(), path.string() + " has no plug-in urn:korvel:test#none");
}

TEST(Lv2Load, ARequiredOptionKorvelDoesNotPassIsOneLine) {
  TempFolder dir;
  const std::string needs = std::string(kFaults) + "#needs-option";
  // Two options are required and korvel passes one of them, bufsz:maxBlockLength, so the message
  // has to name only the other. The prefixes come before what describe() writes because Turtle
  // needs them declared before use.
  const fs::path path = bundle(dir.path(), "Options.lv2",
                               {{"manifest.ttl", "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                                                 "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n" +
                                                     describe(needs, "Faults.so",
                                                              "; opts:requiredOption bufsz:maxBlockLength , <urn:korvel:test#option>")}});
  auto module = load_bundle(path);
  ASSERT_TRUE(module.ok()) << module.message();
  auto made = (*module)->create(needs);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.message(), needs + " requires the option urn:korvel:test#option, which korvel does not pass");
}

TEST(Lv2Load, APluginAnotherBundleDescribedFirstIsNamedWithThatBundle) {
  // lilv knows a plug-in URI from the first bundle that describes it
  TempFolder dir;
  const fs::path copy = dir.path() / "Copy.lv2";
  // Without options, copying a folder takes the files directly in it and leaves out its
  // subfolders.
  fs::copy(fixture("Gain.lv2"), copy);
  // Kept in a variable to the end of the test: the copy is refused because this bundle is still
  // loaded when the second load runs.
  auto first = load_bundle(fixture("Gain.lv2"));
  ASSERT_TRUE(first.ok()) << first.message();
  auto second = load_bundle(copy);
  ASSERT_FALSE(second.ok());
  // The bundle that came first is given as an absolute, normalised path with a slash at its end,
  // so the expected text is built the same way whatever form fixture() returns.
  EXPECT_EQ(second.message(), copy.string() + ": " + kGainUri + " is loaded already, from " +
                                  fs::absolute(fixture("Gain.lv2")).lexically_normal().string() + "/");
}

TEST(Lv2Load, CvInputsCarrySignalAndEveryPortIsConnected) {
  TempFolder dir;
  const std::string cv = std::string(kFaults) + "#cv";
  // The list replaces the usual pass-through ports. Port 2 has a class korvel cannot know, and LV2
  // wants it connected all the same: the block below has to run with it there.
  const std::string turtle = describe(
      cv, "Faults.so", "",
      "[ a lv2:CVPort , lv2:InputPort ; lv2:index 0 ; lv2:symbol \"cv\" ; lv2:name \"CV\" ] ,\n"
      "  [ a lv2:AudioPort , lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] ,\n"
      "  [ a <urn:korvel:test#PortOfNoKnownKind> , lv2:InputPort ; lv2:index 2 ; lv2:symbol \"odd\" ; lv2:name \"Odd\" ]");
  auto plugin = make(bundle(dir.path(), "Cv.lv2", {{"manifest.ttl", turtle}}), cv);
  ASSERT_TRUE(plugin);
  auto processor = plugin->start_processing(48000, 64);
  ASSERT_TRUE(processor.ok()) << processor.message();
  const Out out = block(**processor, 64, 0.3f);
  EXPECT_FLOAT_EQ(out.left[10], 0.3f);
  // The plug-in has a single output, and its signal is given back on the right as well as on the
  // left.
  EXPECT_FLOAT_EQ(out.right[63], 0.3f);
}

// A plug-in that requires lv2:isLive is made, and asks its renders for the clock's pace; one that
// does not asks nothing.
TEST(Lv2Load, APlugInThatRequiresIsLiveIsMadeAndRenderedAtTheClocksPace) {
  TempFolder dir;
  // The same URI is refused elsewhere for its unknown feature; here the manifest requires
  // lv2:isLive alone, so it can be made.
  const std::string live = std::string(kFaults) + "#needs-feature";
  auto plugin = make(bundle(dir.path(), "Live.lv2",
                            {{"manifest.ttl", describe(live, "Faults.so", "; lv2:requiredFeature lv2:isLive")}}),
                     live);
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->live_claim(), "lv2:isLive");
  auto gain = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(gain);
  // An empty claim means the renders need not keep to the clock.
  EXPECT_EQ(gain->live_claim(), "");
}

// Audio inputs after the first two (a side chain, as DPF writes one: lv2:isSideChain) take the rig's
// signal as VST3's and CLAP's other buses do, unless the main input alone is to be fed.
TEST(Lv2Load, ASideChainInputTakesTheSignalUnlessTheMainInputIsFedAlone) {
  TempFolder dir;
  const std::string side = std::string(kFaults) + "#side-chain";
  // The two main inputs and the side chain are separate mono ports, and the output comes last, at
  // index 3. The side chain is told apart by its port property.
  const std::string turtle = describe(
      side, "Faults.so", "",
      "[ a lv2:AudioPort , lv2:InputPort ; lv2:index 0 ; lv2:symbol \"in_l\" ; lv2:name \"In L\" ] ,\n"
      "  [ a lv2:AudioPort , lv2:InputPort ; lv2:index 1 ; lv2:symbol \"in_r\" ; lv2:name \"In R\" ] ,\n"
      "  [ a lv2:AudioPort , lv2:InputPort ; lv2:index 2 ; lv2:symbol \"side\" ; lv2:name \"Side\" ;"
      " lv2:portProperty lv2:isSideChain ] ,\n"
      "  [ a lv2:AudioPort , lv2:OutputPort ; lv2:index 3 ; lv2:symbol \"out\" ; lv2:name \"Out\" ]");
  auto plugin = make(bundle(dir.path(), "Side.lv2", {{"manifest.ttl", turtle}}), side);
  ASSERT_TRUE(plugin);
  auto processor = plugin->start_processing(48000, 64);
  ASSERT_TRUE(processor.ok()) << processor.message();
  EXPECT_FLOAT_EQ(block(**processor, 64, 0.3f).left[20], 0.3f);
  (*processor)->set_input_feed(InputFeed::main_bus);
  // The output follows the side chain: it was 0.3 with all inputs fed and falls to 0 once that
  // port is left silent, although the main input still gets 0.3. The same processor takes the new
  // feed at its next block, without a restart.
  EXPECT_FLOAT_EQ(block(**processor, 64, 0.3f).left[20], 0.0f);
}

TEST(Lv2Load, ABlockIsRunInTheShapeThePluginAsksFor) {
  // Faults.so's "#block-shape-..." writes each run()'s length as its samples: a block of 512 with
  // points of its control input at 100 and 300, under each bufsz feature it may ask for
  struct Case {
    const char* name;
    const char* features;
    std::vector<std::pair<std::size_t, float>> runs;  // each run's first sample and length
  };
  // Without a feature the points cut 512 into 100, 200 and 212. In fixed runs of 32 the point at
  // 100 falls inside the run that starts at 96 and does not cut it. With powers of two each
  // stretch is split from its largest part down: 100 is 64 + 32 + 4, 200 is 128 + 64 + 8, and 212
  // is 128 + 64 + 16 + 4.
  const Case cases[] = {
      {"Any", "", {{0, 100}, {100, 200}, {300, 212}}},  // split at the points
      {"Fixed", "; lv2:requiredFeature bufsz:fixedBlockLength", {{0, 32}, {96, 32}, {480, 32}}},
      {"PowerOf2", "; lv2:requiredFeature bufsz:powerOf2BlockLength",
       {{0, 64}, {64, 32}, {96, 4}, {100, 128}, {228, 64}, {292, 8}, {300, 128}, {428, 64}, {492, 16}, {508, 4}}},
      {"Coarse", "; lv2:optionalFeature bufsz:coarseBlockLength", {{0, 512}}},  // not split
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    // The case's name becomes the end of the URI and also the bundle's folder name, which the
    // Fixed case uses again to open the bundle in a World.
    const std::string uri = std::string(kFaults) + "#block-shape-" + c.name;
    const std::string turtle =
        "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n" +
        describe(uri, "Faults.so", c.features,
                 std::string(kPassPorts) +
                     " ,\n  [ a lv2:ControlPort , lv2:InputPort ; lv2:index 2 ; lv2:symbol \"level\" ; lv2:name \"Level\" ;"
                     " lv2:minimum 0 ; lv2:maximum 1 ; lv2:default 0 ]");
    auto plugin = make(bundle(dir.path(), std::string(c.name) + ".lv2", {{"manifest.ttl", turtle}}), uri);
    ASSERT_TRUE(plugin);
    auto processor = plugin->start_processing(48000, 512);
    ASSERT_TRUE(processor.ok()) << processor.message();
    // Each point is a port index, a sample offset and a value, so both go to "level" at port 2 and
    // lie within its range of 0 to 1.
    const Out out = block(**processor, 512, 0.0f, {}, {{2, 100, 0.5}, {2, 300, 1.0}});
    ASSERT_TRUE(out.accepted);
    // A run's length is read at its first sample. Whole numbers this small are exact in a float,
    // so plain equality will do.
    for (const auto& [at, length] : c.runs) EXPECT_EQ(out.left[at], length) << at;
    // a block of fixed runs cannot be of another length: it is refused, and the stress group's
    // blocks of random length are not applicable, with the reason
    const bool fixed = std::string(c.name) == "Fixed";
    // The processor was started for up to 512 samples, so a block of 100 is within its limit; it
    // is refused under the fixed rule because 100 is not a multiple of 32.
    EXPECT_EQ(block(**processor, 100, 0.0f).accepted, !fixed);
    EXPECT_EQ(plugin->fixed_block_rule().has_value(), fixed);
    // Ends this plug-in's use before the World below makes and runs its own from the same bundle.
    plugin->end();
    if (!fixed) continue;
    rig::World world(dir.path() / "Fixed.lv2", uri, std::nullopt);
    world.stress = true;
    ASSERT_TRUE(world.load());
    const auto step = steps::run(world, "4 seconds are rendered in blocks of random length with seed 5");
    ASSERT_TRUE(step.ok()) << step.message();
    // The 32 is the run length seen in the Fixed case above, so a change of that length has to be
    // made in both places.
    EXPECT_EQ(*step, "no blocks of random length: it requires bufsz:fixedBlockLength, so its host runs it in blocks of 32 samples only");
    EXPECT_TRUE(world.take_finding().not_applicable);
  }
}

TEST(Lv2Load, AnAtomPortGetsTheBufferSizeItAsksFor) {
  // the plug-in writes the last byte of the 65536 its output asks for: the sanitizer build sees a
  // buffer too small
  TempFolder dir;
  const std::string big = std::string(kFaults) + "#big-atom";
  const std::string turtle =
      "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n" +
      describe(big, "Faults.so", "",
               "[ a atom:AtomPort , lv2:OutputPort ; atom:bufferType atom:Sequence ; lv2:index 0 ; lv2:symbol \"out\" ;"
               " lv2:name \"Out\" ; rsz:minimumSize 65536 ]");
  auto plugin = make(bundle(dir.path(), "Big.lv2", {{"manifest.ttl", turtle}}), big);
  ASSERT_TRUE(plugin);
  // Read before a block is run, so a size lost between the Turtle and the port shows here by its
  // number, even in a build without the sanitizer.
  EXPECT_EQ(static_cast<Lv2Plugin&>(*plugin).instance().ports()[0].minimum_size, 65536u);
  auto processor = plugin->start_processing(48000, 64);
  ASSERT_TRUE(processor.ok()) << processor.message();
  EXPECT_TRUE(block(**processor, 64, 0.0f).accepted);
}

TEST(Lv2Load, NoActivateOrDeactivateRunsBesideABlock) {
  // a block on another thread, the main thread switching the plug-in off and on: LV2 puts
  // activate and deactivate in the instantiation class, never beside run()
  TempFolder dir;
  // The plug-in reports what it saw through its control output "overlaps", so the test reads the
  // verdict as a parameter and needs no hook into the binary.
  const std::string watch = std::string(kFaults) + "#watch";
  const std::string turtle = describe(watch, "Faults.so", "",
                                      std::string(kPassPorts) +
                                          " ,\n  [ a lv2:ControlPort , lv2:OutputPort ; lv2:index 2 ; lv2:symbol \"overlaps\" ;"
                                          " lv2:name \"Overlaps\" ; lv2:minimum 0 ; lv2:maximum 1000000 ]");
  auto plugin = make(bundle(dir.path(), "Watch.lv2", {{"manifest.ttl", turtle}}), watch);
  ASSERT_TRUE(plugin);
  auto processor = plugin->start_processing(48000, 64);
  ASSERT_TRUE(processor.ok()) << processor.message();
  std::atomic<bool> done{false};
  std::atomic<int> ran{0};
  // The lambda holds the processor and both atomics by reference, so the thread has to be joined
  // before any of them goes out of scope.
  std::thread audio([&] {
    while (!done) {
      // A block that comes while the plug-in is switched off need not be accepted, so refusals are
      // not failures here, only left out of the count.
      if (block(**processor, 64, 0.1f).accepted) ++ran;
    }
  });
  auto& lv2_plugin = static_cast<Lv2Plugin&>(*plugin);
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(lv2_plugin.instance().deactivate().ok());
    ASSERT_TRUE(lv2_plugin.instance().activate().ok());
    // The pause leaves the plug-in on for a moment in each round, so that blocks get a chance to
    // run between the switches.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  // Set before the join, since the audio thread leaves its loop only when it sees this flag.
  done = true;
  audio.join();
  // Without a block that ran, an overlap count of zero would prove nothing.
  EXPECT_GT(ran.load(), 0);
  ASSERT_TRUE(block(**processor, 64, 0.1f).accepted);
  // The loop ends with activate(), so the block just above is accepted, and its run leaves a fresh
  // value in the output that is read here.
  EXPECT_EQ(param(*plugin, "Overlaps").value, 0.0);
}

}  // namespace
}  // namespace korvel::host::lv2
