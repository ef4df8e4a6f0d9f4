// How long a child of this program takes to start: from the request to the first byte its entry
// point writes, with a pause between children as a scenario's own run gives. Forked from the fork server, and spawned (the same executable, named by
// /proc/self/exe so that the server does not take it), which loads the program and its libraries
// again. This program links what korvel links.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/child.h"
#include "platform/fork_server.h"
#include "platform/process.h"

namespace {

int entry(int, char**) {
  std::fputc('!', stdout);
  std::fflush(stdout);
  return 0;
}

void BM_ChildStart(benchmark::State& state) {
  korvel::platform::ChildSpec spec;
  spec.program = state.range(0) == 1 ? korvel::platform::self_executable() : std::filesystem::path("/proc/self/exe");
  spec.args = {"--entry"};
  if (state.range(0) == 1 && !korvel::platform::fork_server::running()) {
    state.SkipWithError("no fork server");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto child = korvel::platform::Child::start(spec);
    if (!child) {
      state.SkipWithError(child.message().c_str());
      return;
    }
    char byte = 0;
    korvel::platform::ReadOutcome got;
    do {
      got = child->read_output(&byte, 1, 10000);
    } while (got.bytes == 0 && !got.closed);
    const auto first = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(first - start).count());
    (void)child->wait_for(10000);
    // A scenario runs for a while before the next child is asked for: the server uses that time.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}
BENCHMARK(BM_ChildStart)->Arg(1)->ArgName("forked")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChildStart)->Arg(0)->ArgName("spawned")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--entry") return entry(argc, argv);
  korvel::platform::fork_server::start(argc, argv, &entry);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
