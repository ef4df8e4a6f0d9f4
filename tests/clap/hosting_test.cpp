// What a host owes a plug-in's main thread, and the rules a plug-in is held to by the CLAP version it
// declares, on the Hosting plug-in's variants (tests/plugins/clap/hosting): a wrapper that keeps what
// it will save up to date only in on_main_thread, one that asks for on_main_thread forever, a 1.1
// plug-in that tells a latency change while deactivated, one whose latency changes while active, and
// one that calls its host from the wrong thread.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "host/callback_threads.h"
#include "host/clap/conformance.h"
#include "host/clap/instance.h"
#include "host/clap/rules.h"
#include "host/remarks.h"
#include "host/run_loop.h"
#include "integration/korvel_run.h"

namespace korvel::host {
using namespace ::korvel::host::clap;
namespace {

namespace fs = std::filesystem;

fs::path hosting(const std::string& variant) { return fs::path(KORVEL_CLAP_HOSTING) / (variant + ".clap"); }

std::shared_ptr<const ClapModule> module_of(const std::string& variant) {
  auto module = load_clap(hosting(variant));
  EXPECT_TRUE(module.ok()) << module.message();
  return module ? *module : nullptr;
}

std::unique_ptr<ClapInstance> instance_of(const std::string& variant) {
  auto instance = ClapInstance::create(module_of(variant), "dev.korvel.hosting");
  EXPECT_TRUE(instance.ok()) << instance.message();
  return instance ? std::move(*instance) : nullptr;
}

double saved_level(const Bytes& bytes) {
  double value = -1;
  if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

TEST(ClapHosting, AStateSavedAfterAChangeHoldsWhatOnMainThreadKept) {
  for (const char* variant : {"Deferred", "Flood"}) {
    forget_remarks();
    auto instance = instance_of(variant);
    ASSERT_NE(instance, nullptr);
    const clap::Id level = instance->parameters().front().id;
    instance->set_normalized(level, 0.25);
    ASSERT_TRUE(instance->flush().ok());
    auto saved = instance->save();  // the request of the flush is served first
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_DOUBLE_EQ(saved_level(*saved), 0.25) << variant;
  }
  // The flood was called kFloodRun times in that save, said so once, and holds nothing up: each turn
  // of the run loop calls it again and returns.
  auto flood = instance_of("Flood");
  ASSERT_NE(flood, nullptr);
  const clap::Host* h = flood->host().host();
  h->request_callback(h);
  for (int i = 0; i < 3; ++i) pump(0);
  EXPECT_NE(flood->host().requests() & ClapHost::kCallback, 0u);
  ASSERT_EQ(remarks().size(), 1u);
  EXPECT_EQ(remarks().front(),
            "Hosting asks for on_main_thread again from inside every on_main_thread: korvel called it 64 times in a "
            "row, and calls it again at each turn of its main thread");
  forget_remarks();
}

TEST(ClapHosting, ARequestMadeDuringARenderIsServedBetweenBlocksOnceTheTurnIsDue) {
  auto instance = instance_of("Deferred");
  ASSERT_NE(instance, nullptr);
  const clap::Host* h = instance->host().host();
  turn();
  std::thread([h] { h->request_callback(h); }).join();
  std::this_thread::sleep_for(std::chrono::duration<double>(kTurnSeconds));
  turn_if_due();
  EXPECT_EQ(instance->host().requests() & ClapHost::kCallback, 0u);
  // Off the main thread, nothing is turned.
  std::thread([h] {
    h->request_callback(h);
    turn();
  }).join();
  EXPECT_NE(instance->host().requests() & ClapHost::kCallback, 0u);
}

TEST(ClapRules, EachRuleHoldsForTheVersionsItsHeadersStateIt) {
  struct Case {
    clap::Version declared;
    bool deactivated, activating;  // which clap.latency.changed rule holds
  };
  const Case cases[] = {
      {{1, 0, 0}, true, false},  {{1, 1, 0}, true, false},  {{1, 2, 0}, true, false},
      {{1, 2, 1}, true, false},  {{1, 2, 2}, false, true},  {{1, 3, 0}, false, true},
  };
  for (const Case& c : cases) {
    const std::string v = version_text(c.declared);
    EXPECT_EQ(holds(ClapRule::latency_deactivated, c.declared), c.deactivated) << v;
    EXPECT_EQ(holds(ClapRule::latency_activating, c.declared), c.activating) << v;
    for (ClapRule rule : {ClapRule::descriptor, ClapRule::parameters, ClapRule::state, ClapRule::lifecycle,
                          ClapRule::threads, ClapRule::latency_restart})
      EXPECT_TRUE(holds(rule, c.declared)) << v;
  }
  EXPECT_FALSE(holds(ClapRule::threads, {0, 16, 0}));
  // The older of the entry's and the descriptor's declarations.
  EXPECT_EQ(version_text(declared_version({1, 2, 2}, {1, 1, 0})), "1.1.0");
  EXPECT_EQ(version_text(declared_version({1, 1, 3}, {1, 2, 4})), "1.1.3");
}

TEST(ClapRules, LatencyChangedIsJudgedByTheDeclaredVersion) {
  struct Case {
    clap::Version declared;
    bool activating, active;
    const char* finding;  // empty: allowed
  };
  const Case cases[] = {
      {{1, 1, 0}, false, false, ""},
      {{1, 1, 0}, true, false, ""},
      {{1, 1, 0}, false, true, "clap.latency.changed while active (CLAP 1.1.0: only while deactivated or being activated)"},
      {{1, 2, 2}, true, false, ""},
      {{1, 2, 2}, false, false, "clap.latency.changed outside activate (CLAP 1.2.2: only while being activated)"},
  };
  const clap::Plugin bound{};
  for (const Case& c : cases) {
    forget_callbacks();
    ClapHost host;
    host.set_version(c.declared);
    host.bind(&bound);
    host.set_activating(c.activating);
    host.set_active(c.active);
    const clap::Host* h = host.host();
    static_cast<const clap::HostLatency*>(h->get_extension(h, clap::kExtLatency))->changed(h);
    const CallbackTally tally = audio_thread_callbacks();
    if (*c.finding == '\0') {
      EXPECT_EQ(tally.count, 0u) << version_text(c.declared);
    } else {
      ASSERT_EQ(tally.count, 1u) << c.finding;
      EXPECT_EQ(tally.first.front().callback, c.finding);
    }
    host.unbind();
  }
  forget_callbacks();
}

// The conformance checks of each variant: what it breaks, and where the call came from.
TEST(ClapRules, TheConformanceChecksHoldEachVariantToItsOwnVersion) {
  EXPECT_EQ(clap_conformance(module_of("Deferred"), "dev.korvel.hosting"), std::vector<std::string>{});
  // A 1.1 plug-in may tell its latency changed while deactivated.
  EXPECT_EQ(clap_conformance(module_of("LatencyDeactivated"), "dev.korvel.hosting"), std::vector<std::string>{});
  EXPECT_EQ(clap_conformance(module_of("LatencyActive"), "dev.korvel.hosting"),
            std::vector<std::string>{"Hosting: its latency went from 64 to 0 samples while active, after state.load, "
                                     "with no request_restart (CLAP 1.2.0: a latency that changes while active asks "
                                     "for request_restart)"});

  // The sites name the plug-in's file and, where one of its frames is on the stack, its symbol;
  // never korvel's own frames.
  const std::vector<std::string> found = clap_conformance(module_of("WrongThread"), "dev.korvel.hosting");
  ASSERT_FALSE(found.empty());
  const std::string rescan = "clap.params.rescan called on another thread from WrongThread.clap: ";
  const std::string latency = "clap.latency.changed while active (CLAP 1.2.0: only while deactivated or being "
                              "activated) called on the main thread from WrongThread.clap";
  EXPECT_EQ(found.front().substr(0, rescan.size()), rescan);
  EXPECT_NE(found.front().find("rescan_from_worker"), std::string::npos) << found.front();
  ASSERT_GE(found.size(), 2u);
  EXPECT_EQ(found[1].substr(0, latency.size()), latency);
  for (const std::string& line : found) EXPECT_EQ(line.find("test_clap"), std::string::npos) << line;
}

// The whole scenario, as a user runs it: the wrapper's state round-trip passes, and the flood's
// scenarios pass with one note and end.
TEST(ClapHosting, TheWrappersRoundTripPassesAndTheFloodIsANote) {
  const auto deferred = testing::check(hosting("Deferred"), {"state-round-trip"});
  EXPECT_EQ(deferred.run.status, 0) << deferred.run.out;
  const auto flood = testing::check(hosting("Flood"), {"state-round-trip", "format-validator"});
  EXPECT_EQ(flood.run.status, 0) << flood.run.out;
  EXPECT_NE(flood.run.out.find("note: Hosting asks for on_main_thread again from inside every on_main_thread"),
            std::string::npos)
      << flood.run.out;
}

// A plug-in of a CLAP version korvel does not know fails its scenario with one line; the folder's
// other plug-ins are checked as ever.
TEST(ClapHosting, AnUnknownVersionIsOneLineAndTheRunGoesOn) {
  testing::TempFolder folder;
  fs::copy_file(hosting("Deferred"), folder / "Deferred.clap");
  fs::copy_file(fs::path(KORVEL_CLAP_FAULTS) / "NextMajor.clap", folder / "NextMajor.clap");
  const auto run = testing::check(folder.path(), {"state-round-trip"});
  EXPECT_EQ(run.run.status, 1) << run.run.out;
  const std::string line = "NextMajor.clap: it speaks CLAP 2.0.0, which korvel cannot host";
  EXPECT_NE(run.run.out.find(line), std::string::npos) << run.run.out;
  EXPECT_NE(run.run.out.find("1 of 2 bundles failed"), std::string::npos) << run.run.out;
}

}  // namespace
}  // namespace korvel::host
