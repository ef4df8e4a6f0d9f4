// The plug-in's requests of the host, as Sketch (sketch_support.h) makes them: a restart is
// done on the main thread at the first chance, never while processing; a process request is
// kept for whoever runs the blocks; the render mode goes through the render extension.
#include <gtest/gtest.h>

#include <thread>

#include "clap/sketch_support.h"
#include "host/clap/instance.h"
#include "host/clap/proc.h"

namespace korvel::host {
using namespace ::korvel::host::clap;
namespace {

std::unique_ptr<ClapInstance> sketch_instance() {
  auto instance = ClapInstance::create(sketch::module(), "dev.korvel.sketch");
  EXPECT_TRUE(instance.ok()) << instance.message();
  return instance ? std::move(*instance) : nullptr;
}

void from_another_thread(void (*call)(const clap::Host*)) {
  std::thread([call] { call(sketch::host()); }).join();  // both requests are [thread-safe]
}

TEST(ClapRequests, ARestartWaitsForProcessingToStopThenDeactivatesAndActivatesAgain) {
  sketch::fresh();
  auto instance = sketch_instance();
  ASSERT_NE(instance, nullptr);
  auto activated = instance->activate(44100, 128);
  ASSERT_TRUE(activated.ok()) << activated.message();
  std::unique_ptr<ClapProc> proc = std::move(*activated);
  std::thread([&] { ASSERT_TRUE(proc->start().ok()); }).join();

  from_another_thread([](const clap::Host* h) { h->request_restart(h); });
  const ClapProc* before = proc.get();
  EXPECT_NE(instance->serve(proc) & ClapHost::kRestart, 0u);
  EXPECT_TRUE(instance->restart_pending());  // processing: not now
  EXPECT_EQ(proc.get(), before);
  EXPECT_EQ(instance->state(), ClapState::processing);

  std::thread([&] { ASSERT_TRUE(proc->stop().ok()); }).join();
  instance->serve(proc);  // the next chance
  EXPECT_FALSE(instance->restart_pending());
  EXPECT_EQ(instance->restarts(), 1u);
  EXPECT_EQ(instance->state(), ClapState::activated);
  ASSERT_NE(proc, nullptr);
  std::vector<float> in(128), out(128);
  std::thread([&] {
    ASSERT_TRUE(proc->start().ok());  // the new audio side works
    EXPECT_TRUE(proc->process(in, in, out, out, 128, {}, {}));
    ASSERT_TRUE(proc->stop().ok());
  }).join();
  EXPECT_EQ(sketch::script().calls, (std::vector<std::string>{"activate 44100", "deactivate", "activate 44100"}));

  // Deactivated already, the next activate is the restart: nothing is pending.
  ASSERT_TRUE(instance->deactivate().ok());
  from_another_thread([](const clap::Host* h) { h->request_restart(h); });
  instance->serve(proc);
  EXPECT_FALSE(instance->restart_pending());
  EXPECT_EQ(instance->restarts(), 1u);
  EXPECT_EQ(instance->host().forbidden(), 0u);
}

TEST(ClapRequests, AProcessRequestIsKeptUntilTaken) {
  sketch::fresh();
  auto instance = sketch_instance();
  ASSERT_NE(instance, nullptr);
  EXPECT_FALSE(instance->take_process_request());
  from_another_thread([](const clap::Host* h) { h->request_process(h); });
  EXPECT_NE(instance->serve() & ClapHost::kProcess, 0u);
  EXPECT_TRUE(instance->take_process_request());
  EXPECT_FALSE(instance->take_process_request());
}

TEST(ClapRequests, TheRenderModeGoesThroughTheRenderExtension) {
  sketch::fresh();
  auto instance = sketch_instance();
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(instance->set_offline(true));
  EXPECT_TRUE(instance->set_offline(false));
  EXPECT_EQ(sketch::script().calls, (std::vector<std::string>{"render.set offline", "render.set realtime"}));
  std::thread([&] { EXPECT_FALSE(instance->set_offline(true)); }).join();  // [main-thread]
  EXPECT_EQ(sketch::script().calls.size(), 2u);

  sketch::fresh().render = false;
  auto plain = sketch_instance();
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->set_offline(true));  // renders as it always does
}

}  // namespace
}  // namespace korvel::host
