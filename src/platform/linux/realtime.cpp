#include "platform/realtime.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "platform/linux/elf_symbols.h"
#include "platform/linux/realtime_state.h"

namespace korvel::platform::realtime {

namespace detail {

__thread bool armed __attribute__((tls_model("initial-exec"))) = false;

}  // namespace detail

namespace {

constexpr std::size_t kFrames = 24;

// One recorded stack. `ready` is published after the frames are written, so a signal
// that lands mid-walk never leaves a half-written stack to be read.
struct Stack {
  std::array<void*, kFrames> frames{};
  void* caller = nullptr;  // the hook's return address
  std::atomic<int> depth{0};
  std::atomic<bool> ready{false};
};

// Constant-initialised, so the hooks may count before any constructor of this program ran.
std::atomic<bool> g_installed{false};
std::atomic<bool> g_allocation{false};
std::atomic<std::uint64_t> g_total{0};
std::array<std::atomic<std::uint64_t>, kKinds> g_counts{};
std::array<std::atomic<std::uint64_t>, kKinds> g_claimed{};
std::array<std::array<Stack, kSitesPerKind>, kKinds> g_stacks{};

constexpr const char* kKeys[kKinds] = {"alloc", "release", "lock", "sleep", "file", "process"};

// The C and C++ runtime and the loader: frames in them are how a call got to the hook,
// not who made it.
bool runtime_module(const char* path) {
  const char* base = std::strrchr(path, '/');
  base = base == nullptr ? path : base + 1;
  for (const char* prefix : {"libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux", "libpthread.so",
                             "libdl.so", "libasan.so", "libubsan.so", "linux-vdso"}) {
    if (std::strncmp(base, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

std::string base_name(const char* path) {
  const char* base = std::strrchr(path, '/');
  return base == nullptr ? path : base + 1;
}

std::string demangled(const std::string& name) {
  int status = -1;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

// Each module's function table, read once per process.
const ElfFunctions* functions_of(const std::string& path) {
  static std::map<std::string, std::optional<ElfFunctions>> cache;
  auto found = cache.find(path);
  if (found == cache.end()) found = cache.emplace(path, read_elf_functions(path)).first;
  return found->second ? &*found->second : nullptr;
}

const void* own_base() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&functions_of), &info) == 0) return nullptr;
  return info.dli_fbase;
}

// The file a frame's module was loaded from. The loader names the program itself by its first
// argument, which the fork server's children rewrite into their command line; its file is
// /proc/self/exe.
std::string module_file(const Dl_info& info) {
  if (info.dli_fbase == own_base()) {
    static const std::string own = [] {
      std::array<char, 4096> path{};
      const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
      return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : std::string();
    }();
    if (!own.empty()) return own;
  }
  return info.dli_fname;
}

// Names a return address: the module, then the nearest function of its full symbol table,
// else the nearest exported symbol, else the module offset.
std::optional<Site> name_address(Kind kind, void* pc) {
  const auto address = reinterpret_cast<std::uintptr_t>(pc);
  Dl_info info{};
  // The return address can be one past the call's function; look up the call itself.
  if (dladdr(reinterpret_cast<void*>(address - 1), &info) == 0 || info.dli_fname == nullptr) return std::nullopt;
  Site site;
  site.kind = kind;
  const std::string file = module_file(info);
  site.module = base_name(file.c_str());
  const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  if (const ElfFunctions* table = functions_of(file); table != nullptr) {
    const std::uint64_t value = table->absolute ? address - 1 : address - 1 - base;
    if (const ElfFunction* function = function_at(*table, value)) {
      site.symbol = demangled(function->name);
      site.offset = static_cast<std::uintptr_t>(value + 1 - function->start);
      return site;
    }
  }
  if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
    site.symbol = demangled(info.dli_sname);
    site.offset = address - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    return site;
  }
  site.offset = address - base;
  return site;
}

// The call's maker: from the hook's caller on, the first frame outside this executable
// and the runtime; failing that, when `own_too`, the first outside the runtime.
std::optional<Site> site_of(Kind kind, const Stack& stack, bool own_too) {
  const auto depth = static_cast<std::size_t>(stack.depth.load(std::memory_order_relaxed));
  const void* own = own_base();
  std::size_t from = 0;
  while (from < depth && stack.frames[from] != stack.caller) ++from;
  if (from == depth) return std::nullopt;
  std::optional<std::size_t> fallback;
  for (std::size_t i = from; i < depth; ++i) {
    Dl_info info{};
    const auto address = reinterpret_cast<std::uintptr_t>(stack.frames[i]);
    if (dladdr(reinterpret_cast<void*>(address - 1), &info) == 0 || info.dli_fname == nullptr) continue;
    if (runtime_module(info.dli_fname)) continue;
    if (info.dli_fbase == own) {
      if (!fallback) fallback = i;
      continue;
    }
    return name_address(kind, stack.frames[i]);
  }
  if (fallback && own_too) return name_address(kind, stack.frames[*fallback]);
  return std::nullopt;
}

}  // namespace

namespace detail {

__attribute__((noinline)) void note(Kind kind, void* caller) noexcept {
  const auto k = static_cast<std::size_t>(kind);
  g_counts[k].fetch_add(1, std::memory_order_relaxed);
  g_total.fetch_add(1, std::memory_order_relaxed);
  if (g_claimed[k].load(std::memory_order_relaxed) >= kSitesPerKind) return;
  const std::uint64_t slot = g_claimed[k].fetch_add(1, std::memory_order_relaxed);
  if (slot >= kSitesPerKind) return;
  armed = false;
  Stack& stack = g_stacks[k][slot];
  stack.caller = caller;
  stack.depth.store(backtrace(stack.frames.data(), static_cast<int>(kFrames)), std::memory_order_relaxed);
  stack.ready.store(true, std::memory_order_release);
  armed = true;
}

void hooks_present(bool with_allocation) noexcept {
  g_allocation.store(with_allocation, std::memory_order_relaxed);
  g_installed.store(true, std::memory_order_relaxed);
}

}  // namespace detail

const char* kind_key(Kind kind) { return kKeys[static_cast<std::size_t>(kind)]; }

bool installed() { return g_installed.load(std::memory_order_relaxed); }

bool watches(Kind kind) {
  if (!installed()) return false;
  if (kind == Kind::alloc || kind == Kind::release) return g_allocation.load(std::memory_order_relaxed);
  return true;
}

bool inside() noexcept { return detail::armed; }

Unwatched::Unwatched() noexcept : was_(detail::armed) { detail::armed = false; }
Unwatched::~Unwatched() { detail::armed = was_; }

std::optional<Site> caller_site(Kind kind) {
  const Unwatched quiet;  // naming the site allocates: not the plug-in's doing
  Stack stack;
  const int depth = backtrace(stack.frames.data(), static_cast<int>(kFrames));
  stack.depth.store(depth, std::memory_order_relaxed);
  stack.caller = depth > 0 ? stack.frames[0] : nullptr;
  return depth > 0 ? site_of(kind, stack, false) : std::nullopt;
}

Watch::Watch() noexcept { detail::armed = true; }
Watch::~Watch() { detail::armed = false; }

std::uint64_t total() noexcept { return g_total.load(std::memory_order_relaxed); }

void reset() noexcept {
  // The first stack walk loads the unwinder (and allocates); do it here, outside any
  // watched span, once.
  static const bool warmed = [] {
    void* frames[2];
    return backtrace(frames, 2) >= 0;
  }();
  (void)warmed;
  g_total.store(0, std::memory_order_relaxed);
  for (std::size_t k = 0; k < kKinds; ++k) {
    g_counts[k].store(0, std::memory_order_relaxed);
    for (Stack& stack : g_stacks[k]) stack.ready.store(false, std::memory_order_relaxed);
    g_claimed[k].store(0, std::memory_order_relaxed);
  }
}

std::string site_text(const Site& site) {
  if (site.symbol.empty()) return fmt::format("{} + {:#x}", site.module, site.offset);
  return fmt::format("{}: {} + {:#x}", site.module, site.symbol, site.offset);
}

Tally tally() {
  Tally out;
  for (std::size_t k = 0; k < kKinds; ++k) {
    out.counts[k] = g_counts[k].load(std::memory_order_relaxed);
    for (const Stack& stack : g_stacks[k]) {
      if (!stack.ready.load(std::memory_order_acquire)) continue;
      if (auto site = site_of(static_cast<Kind>(k), stack, true)) out.sites.push_back(std::move(*site));
    }
  }
  return out;
}

}  // namespace korvel::platform::realtime
