// Parameter edits from other threads while blocks are processed: the ring loses
// nothing but what it drops when full, and the processing side reads it without a lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "host/vst3/host_objects.h"
#include "host/link.h"
#include "host_fixtures.h"

namespace korvel::host {
using namespace ::korvel::host::vst3;
namespace {

TEST(Link, ConcurrentWritersAndOneReaderLoseOnlyWhatIsDropped) {
  Link link;
  constexpr int kWriters = 2;
  constexpr int kEdits = 200000;
  std::atomic<int> running{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      // Each writer's values count up, so the reader can see order and gaps.
      for (int i = 1; i <= kEdits; ++i) link.edit(static_cast<std::uint32_t>(w), i);
      running.fetch_sub(1);
    });
  }
  std::uint64_t received = 0;
  double last[kWriters] = {0, 0};
  bool ordered = true;
  Edit edit;
  for (;;) {
    const bool done = running.load() == 0;  // read before draining: nothing comes after
    while (link.pop(edit)) {
      ++received;
      ordered = ordered && edit.id < kWriters && edit.value > last[edit.id];
      if (edit.id < kWriters) last[edit.id] = edit.value;
    }
    if (done) break;
  }
  for (auto& t : writers) t.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(received + link.dropped(), static_cast<std::uint64_t>(kWriters) * kEdits);
  EXPECT_GT(received, 0u);
}

TEST(Link, PerformEditFromAnotherThreadWhileGainProcesses) {
  auto gain = testing::make_instance("Gain");
  ASSERT_TRUE(gain);
  auto made = gain->start(48000);
  ASSERT_TRUE(made.ok());
  Proc& proc = **made;
  // The handler a plug-in's editor thread would call, over this instance's link.
  auto handler = vst3::make_object<Handler>(gain->link());
  constexpr std::uint32_t kGain = 10;

  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      handler->performEdit(kGain, (i % 100) / 100.0);
      sent.fetch_add(1);
    }
  });
  std::vector<float> in(256, 0.5f), out_l(256), out_r(256);
  bool all_accepted = true;
  while (sent.load() < 20000) {
    all_accepted = proc.process(in, in, out_l, out_r, 256, {}, {}) && all_accepted;
  }
  stop = true;
  writer.join();
  EXPECT_TRUE(all_accepted);

  // Drain what the writer left, then a known edit is the one the processor applies.
  ASSERT_TRUE(proc.process(in, in, out_l, out_r, 256, {}, {}));
  handler->performEdit(kGain, 54.0 / 72.0);  // -6 dB
  ASSERT_TRUE(proc.process(in, in, out_l, out_r, 256, {}, {}));
  EXPECT_NEAR(out_l[10], 0.5 * std::pow(10.0, -6.0 / 20.0), 1e-6);
}

}  // namespace
}  // namespace korvel::host
