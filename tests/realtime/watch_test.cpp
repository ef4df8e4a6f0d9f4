// The real-time watch in a program that carries its hooks (this test program links them as
// korvel does): what it counts, on which thread, and how it names a call site.
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/elf_symbols.h"
#include "platform/realtime.h"
#include "support/fixtures.h"

namespace rt = korvel::platform::realtime;

namespace {

using Kind = rt::Kind;

std::uint64_t count(const rt::Tally& tally, Kind kind) { return tally.counts[static_cast<std::size_t>(kind)]; }

// Called through volatile pointers so that the compiler cannot drop or fold the calls.
void* (*volatile g_malloc)(size_t) = std::malloc;
void (*volatile g_free)(void*) = std::free;

__attribute__((noinline)) void allocate_here() {
  void* p = g_malloc(32);
  g_free(p);
}

// Each kind's call, made once.
void make_call(Kind kind) {
  static std::mutex mutex;
  switch (kind) {
    case Kind::alloc:
    case Kind::release: allocate_here(); break;
    case Kind::lock: {
      const std::lock_guard<std::mutex> hold(mutex);
      break;
    }
    case Kind::sleep: {
      const timespec pause{0, 1000};
      nanosleep(&pause, nullptr);
      break;
    }
    case Kind::file: {
      const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "x", 1), 1);
      ::close(fd);
      break;
    }
    case Kind::process: {
      int status = 0;
      EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // no child: answers at once
      break;
    }
  }
}

TEST(RealtimeWatch, IsInstalledInThisProgram) {
  EXPECT_TRUE(rt::installed());
  for (Kind kind : {Kind::lock, Kind::sleep, Kind::file, Kind::process}) EXPECT_TRUE(rt::watches(kind));
}

TEST(RealtimeWatch, CountsEachKindOnlyInsideAWatch) {
  struct Case {
    Kind kind;
    std::uint64_t at_least;  // the file case makes three calls (open, write, close)
  };
  for (const Case& c : {Case{Kind::alloc, 1}, Case{Kind::release, 1}, Case{Kind::lock, 1}, Case{Kind::sleep, 1},
                        Case{Kind::file, 3}, Case{Kind::process, 1}}) {
    SCOPED_TRACE(rt::kind_key(c.kind));
    rt::reset();
    make_call(c.kind);  // outside: not counted
    EXPECT_EQ(rt::total(), 0u);
    {
      const rt::Watch watch;
      make_call(c.kind);
    }
    const rt::Tally tally = rt::tally();
    if (!rt::watches(c.kind)) {
      EXPECT_EQ(count(tally, c.kind), 0u) << "a sanitizer build watches no allocation";
      continue;
    }
    EXPECT_GE(count(tally, c.kind), c.at_least);
    EXPECT_GE(rt::total(), c.at_least);
    bool sited = false;
    for (const rt::Site& site : tally.sites) sited = sited || site.kind == c.kind;
    EXPECT_TRUE(sited);
  }
}

TEST(RealtimeWatch, NamesTheFunctionThatMadeTheCall) {
  if (!rt::watches(Kind::alloc)) {
    EXPECT_FALSE(rt::watches(Kind::release));
    return;  // the sanitizer build: allocation is the sanitizer's; the plain build tests this
  }
  rt::reset();
  {
    const rt::Watch watch;
    allocate_here();
  }
  const rt::Tally tally = rt::tally();
  ASSERT_FALSE(tally.sites.empty());
  const rt::Site& site = tally.sites.front();
  EXPECT_EQ(site.kind, Kind::alloc);
  EXPECT_EQ(site.module, "test_realtime");
  EXPECT_NE(site.symbol.find("allocate_here()"), std::string::npos) << site.symbol;
  EXPECT_GT(site.offset, 0u);
  EXPECT_EQ(rt::site_text(site).rfind("test_realtime: ", 0), 0u) << rt::site_text(site);
}

TEST(RealtimeWatch, CountsEveryCallButRecordsFewSites) {
  rt::reset();
  constexpr int kCalls = 200000;
  {
    const rt::Watch watch;
    for (int i = 0; i < kCalls; ++i) make_call(Kind::lock);
  }
  const rt::Tally tally = rt::tally();
  EXPECT_EQ(count(tally, Kind::lock), static_cast<std::uint64_t>(kCalls));
  EXPECT_EQ(tally.sites.size(), rt::kSitesPerKind);
}

TEST(RealtimeWatch, OtherThreadsAreNotCounted) {
  rt::reset();
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done.load()) make_call(Kind::lock);
  });
  {
    const rt::Watch watch;
    for (int i = 0; i < 1000; ++i) asm volatile("" ::: "memory");
  }
  done = true;
  other.join();
  EXPECT_EQ(rt::total(), 0u);
}

// A signal handler that itself makes watched calls, landing while the watch is on: the
// calls are counted or passed through, never deadlocked, and the watch goes on counting.
std::atomic<int> g_handled{0};
void busy_handler(int) {
  const timespec pause{0, 1};
  nanosleep(&pause, nullptr);
  g_handled.fetch_add(1);
}

TEST(RealtimeWatch, SurvivesASignalHandlerThatMakesWatchedCalls) {
  struct sigaction action {};
  action.sa_handler = busy_handler;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  rt::reset();
  {
    const rt::Watch watch;
    for (int i = 0; i < 50; ++i) {
      ::raise(SIGUSR1);
      make_call(Kind::sleep);
    }
  }
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(g_handled.load(), 50);
  const rt::Tally tally = rt::tally();
  EXPECT_GE(count(tally, Kind::sleep), 100u);  // the loop's and the handler's
  EXPECT_LE(tally.sites.size(), rt::kSitesPerKind * rt::kKinds);
}

TEST(ElfFunctions, NamesAFixtureFunctionAndRefusesWhatIsNotElf) {
  const auto so = korvel::testing::fixture("Faulty") / "Contents/x86_64-linux/Faulty.so";
  const auto table = korvel::platform::read_elf_functions(so.string());
  ASSERT_TRUE(table.has_value());
  EXPECT_FALSE(table->absolute);
  const korvel::platform::ElfFunction* grow = nullptr;
  for (const auto& f : table->functions) {
    if (f.name.find("grow_scratch") != std::string::npos) grow = &f;
  }
  ASSERT_NE(grow, nullptr);
  EXPECT_EQ(korvel::platform::function_at(*table, grow->start + 1), grow);
  EXPECT_EQ(korvel::platform::function_at(*table, 0), nullptr);

  EXPECT_FALSE(korvel::platform::read_elf_functions(std::string(KORVEL_SOURCE_DIR) + "/README.md").has_value());
  EXPECT_FALSE(korvel::platform::read_elf_functions("/nonexistent/korvel").has_value());
}

}  // namespace
