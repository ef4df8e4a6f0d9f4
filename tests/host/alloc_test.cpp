// The block path makes no heap allocation: every operator new of this test program is
// counted while the counting thread has it switched on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "host/vst3/proc.h"
#include "host_fixtures.h"

namespace {

thread_local bool counting = false;
std::atomic<long> allocations{0};

void* allocate(std::size_t size, std::size_t align = 0) {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* p = nullptr;
  if (align > alignof(std::max_align_t)) {
    if (::posix_memalign(&p, align, size) != 0) p = nullptr;
  } else {
    p = std::malloc(size);
  }
  return p;
}

// Kept out of line so that the compiler does not pair malloc and free across
// the replaced operators.
[[gnu::noinline]] void deallocate(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = allocate(size, static_cast<std::size_t>(align))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = allocate(size, static_cast<std::size_t>(align))) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { deallocate(p); }
void operator delete[](void* p) noexcept { deallocate(p); }
void operator delete(void* p, std::size_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::size_t) noexcept { deallocate(p); }
void operator delete(void* p, std::align_val_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::align_val_t) noexcept { deallocate(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { deallocate(p); }

namespace korvel::host {
using namespace ::korvel::host::vst3;
namespace {

// Runs `blocks` blocks after a first one and answers the allocations made meanwhile.
long allocations_in_blocks(const std::string& fixture, int blocks, bool notes) {
  auto instance = testing::make_instance(fixture);
  if (!instance) return -1;
  auto made = instance->start(48000);
  if (!made.ok()) return -1;
  Proc& proc = **made;
  std::vector<float> in_l(512, 0.25f), in_r(512, 0.25f), out_l(512), out_r(512);
  Transport transport;
  transport.valid = true;
  transport.playing = true;
  transport.tempo = 120;
  transport.rate = 48000;
  proc.process(in_l, in_r, out_l, out_r, 512, {}, transport);  // the first block may set up

  const MidiEvent on[2] = {MidiEvent::note_on(0, 60, 100, 0), MidiEvent::note_on(0, 67, 90, 100)};
  const MidiEvent off[2] = {MidiEvent::note_off(0, 60, 10), MidiEvent::all_notes_off(200)};
  const Edit extra[2] = {{10, 0.5}, {11, 0.75}};
  const long before = allocations.load();
  counting = true;
  for (int i = 0; i < blocks; ++i) {
    instance->link()->edit(10, (i % 10) / 10.0);
    transport.sample_position += 512;
    std::span<const MidiEvent> events;
    if (notes) events = i % 2 == 0 ? std::span<const MidiEvent>(on) : std::span<const MidiEvent>(off);
    proc.process_with(in_l, in_r, out_l, out_r, 512, events, transport, extra);
  }
  counting = false;
  return allocations.load() - before;
}

TEST(BlockPath, AllocatesNothing) {
  // The counter works: an allocation while counting is seen.
  counting = true;
  void* probe = ::operator new(16);  // an explicit call is never elided
  counting = false;
  ::operator delete(probe);
  ASSERT_GT(allocations.load(), 0);

  EXPECT_EQ(allocations_in_blocks("Gain", 300, false), 0);
  EXPECT_EQ(allocations_in_blocks("Synth", 300, true), 0);
  EXPECT_EQ(allocations_in_blocks("Faulty", 300, true), 0);
}

}  // namespace
}  // namespace korvel::host
