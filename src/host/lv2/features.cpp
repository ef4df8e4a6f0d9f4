#include "host/lv2/features.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/event/event.h>
#include <lv2/parameters/parameters.h>
#include <lv2/uri-map/uri-map.h>

#include "host/lv2/world.h"
#include "host/lv2/worker.h"

namespace korvel::host::lv2 {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProvided[] = {
    LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength, LV2_WORKER__schedule,
    LV2_LOG__log, LV2_STATE__mapPath, LV2_STATE__makePath, LV2_STATE__freePath, LV2_STATE__loadDefaultState,
    LV2_BUF_SIZE__fixedBlockLength, LV2_BUF_SIZE__powerOf2BlockLength, LV2_BUF_SIZE__coarseBlockLength,
    // for plug-ins of the older extensions: URIs mapped to the same ids as urid:map's, and event ports
    LV2_URI_MAP_URI, LV2_EVENT_URI,
    // met by how korvel runs a plug-in: its inputs and outputs never share a buffer, and one that
    // claims real-time safety is held to it by the real-time watch (host::Plugin::realtime_claim)
    LV2_CORE__inPlaceBroken, LV2_CORE__hardRTCapable,
    // a plug-in that asks for it is rendered at the pace of the clock (host::Plugin::live_claim)
    LV2_CORE__isLive};

constexpr std::string_view kOptions[] = {LV2_PARAMETERS__sampleRate, LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__maxBlockLength,
                                         LV2_BUF_SIZE__nominalBlockLength, LV2_BUF_SIZE__sequenceSize};

char* copy_of(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

LV2_DISABLE_DEPRECATION_WARNINGS

// uri-map: the process's URID map under another name. In the event extension's map an id is an
// event's 16-bit type, so one past 16 bits is not given there (0, as uri-map lets a host answer).
std::uint32_t uri_to_id(LV2_URI_Map_Callback_Data, const char* map, const char* uri) {
  if (uri == nullptr) return 0;
  const LV2_URID id = urids().map(uri);
  if (map != nullptr && std::strcmp(map, LV2_EVENT_URI) == 0 && id > UINT16_MAX) return 0;
  return id;
}

// event: korvel's event buffers hold plain data alone (no event of type 0), so there is no
// reference to take or drop.
std::uint32_t event_ref(LV2_Event_Callback_Data, LV2_Event*) { return 0; }

LV2_URI_Map_Feature uri_map_feature{nullptr, uri_to_id};
LV2_Event_Feature event_feature{nullptr, event_ref, event_ref};

LV2_RESTORE_WARNINGS

}  // namespace

std::span<const std::string_view> provided_features() { return kProvided; }
std::span<const std::string_view> provided_options() { return kOptions; }

// ---- Log

Log::Log()
    : error_(urids().map(LV2_LOG__Error)),
      warning_(urids().map(LV2_LOG__Warning)),
      note_(urids().map(LV2_LOG__Note)),
      trace_(urids().map(LV2_LOG__Trace)) {}

int Log::printf_fn(LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = vprintf_fn(handle, type, fmt, ap);
  va_end(ap);
  return n;
}

int Log::vprintf_fn(LV2_Log_Handle handle, LV2_URID type, const char* fmt, va_list ap) {
  auto* self = static_cast<Log*>(handle);
  if (self == nullptr || fmt == nullptr) return 0;
  const std::uint64_t number = self->next_.fetch_add(1, std::memory_order_relaxed);
  Line& line = self->lines_[number % kLines];
  line.written.store(0, std::memory_order_relaxed);
  const char* kind = type == self->error_ ? "error: " : type == self->warning_ ? "warning: " : type == self->trace_ ? "trace: " : "note: ";
  const std::size_t prefix = std::strlen(kind);
  std::memcpy(line.text, kind, prefix);
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(line.text + prefix, kWidth - prefix, fmt, copy);
  va_end(copy);
  line.written.store(number + 1, std::memory_order_release);
  return n;
}

std::vector<std::string> Log::take() {
  std::vector<std::string> out;
  const std::uint64_t end = next_.load(std::memory_order_acquire);
  if (end - read_ > kLines) {
    lost_ += end - read_ - kLines;
    read_ = end - kLines;
  }
  for (; read_ < end; ++read_) {
    const Line& line = lines_[read_ % kLines];
    if (line.written.load(std::memory_order_acquire) != read_ + 1) {
      ++lost_;
      continue;
    }
    std::string text(line.text, strnlen(line.text, kWidth));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    out.push_back(std::move(text));
  }
  return out;
}

// ---- Paths

Paths::Paths(fs::path folder) : folder_(std::move(folder)) {}

char* Paths::abstract_fn(LV2_State_Map_Path_Handle handle, const char* absolute) {
  const auto* self = static_cast<const Paths*>(handle);
  if (absolute == nullptr) return nullptr;
  const fs::path path(absolute);
  const fs::path relative = path.lexically_relative(self->folder_);
  if (!relative.empty() && relative.native().rfind("..", 0) != 0) return copy_of(relative.string());
  return copy_of(path.string());
}

char* Paths::absolute_fn(LV2_State_Map_Path_Handle handle, const char* abstract) {
  const auto* self = static_cast<const Paths*>(handle);
  if (abstract == nullptr) return nullptr;
  const fs::path path(abstract);
  return copy_of(path.is_absolute() ? path.string() : (self->folder_ / path).string());
}

char* Paths::make_fn(LV2_State_Make_Path_Handle handle, const char* path) {
  const auto* self = static_cast<const Paths*>(handle);
  if (path == nullptr) return nullptr;
  const fs::path made = self->folder_ / fs::path(path).relative_path();
  std::error_code ec;
  fs::create_directories(made.parent_path(), ec);
  return copy_of(made.string());
}

void Paths::free_fn(LV2_State_Free_Path_Handle, char* path) { std::free(path); }

// ---- Features

Features::Features(double rate, fs::path scratch, Worker* worker, BlockShape shape)
    : rate_(static_cast<float>(rate)), paths_(std::move(scratch)) {
  if (shape.fixed) min_block_ = max_block_ = nominal_block_ = kFixedBlock;
  Urids& u = urids();
  const LV2_URID int_type = u.map(LV2_ATOM__Int);
  const LV2_URID float_type = u.map(LV2_ATOM__Float);
  auto option = [&](std::string_view key, LV2_URID type, const void* value, std::uint32_t size) {
    return LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, u.map(key), size, type, value};
  };
  options_[0] = option(LV2_PARAMETERS__sampleRate, float_type, &rate_, sizeof rate_);
  options_[1] = option(LV2_BUF_SIZE__minBlockLength, int_type, &min_block_, sizeof min_block_);
  options_[2] = option(LV2_BUF_SIZE__maxBlockLength, int_type, &max_block_, sizeof max_block_);
  options_[3] = option(LV2_BUF_SIZE__nominalBlockLength, int_type, &nominal_block_, sizeof nominal_block_);
  options_[4] = option(LV2_BUF_SIZE__sequenceSize, int_type, &sequence_size_, sizeof sequence_size_);
  options_[5] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  if (worker != nullptr) schedule_ = worker->schedule_feature();

  features_ = {{
      {LV2_URID__map, u.map_feature()},
      {LV2_URID__unmap, u.unmap_feature()},
      {LV2_OPTIONS__options, options_.data()},
      {LV2_BUF_SIZE__boundedBlockLength, nullptr},
      {LV2_LOG__log, log_.feature()},
      {LV2_STATE__mapPath, paths_.map()},
      {LV2_STATE__makePath, paths_.make()},
      {LV2_STATE__freePath, paths_.free()},
      {LV2_WORKER__schedule, &schedule_},
      {LV2_CORE__inPlaceBroken, nullptr},
      {LV2_BUF_SIZE__fixedBlockLength, nullptr},
      {LV2_BUF_SIZE__powerOf2BlockLength, nullptr},
      {LV2_BUF_SIZE__coarseBlockLength, nullptr},
      {LV2_URI_MAP_URI, &uri_map_feature},
      {LV2_EVENT_URI, &event_feature},
  }};
  // Without a worker (none to hand), worker:schedule is left out of the list, and a block shape is
  // given only to a plug-in that asks for it.
  std::size_t n = 0;
  for (LV2_Feature& feature : features_) {
    const std::string_view uri = feature.URI;
    if (worker == nullptr && uri == LV2_WORKER__schedule) continue;
    if ((uri == LV2_BUF_SIZE__fixedBlockLength && !shape.fixed) || (uri == LV2_BUF_SIZE__powerOf2BlockLength && !shape.power_of_two) ||
        (uri == LV2_BUF_SIZE__coarseBlockLength && !shape.coarse))
      continue;
    list_[n++] = &feature;
  }
  list_[n] = nullptr;
}

}  // namespace korvel::host::lv2
