// The features korvel provides an LV2 instance, each owned per instance: urid:map and urid:unmap
// (the process's map), options:options (the sample rate, the least, largest and nominal block
// length, the atom sequence size), bufsz:boundedBlockLength, log:log into lines korvel reads,
// state:mapPath, makePath and freePath into the instance's scratch folder, worker:schedule
// (worker.h), state:loadDefaultState (the instance loads the plug-in's state:state when made), and
// bufsz:fixedBlockLength, powerOf2BlockLength and coarseBlockLength to a plug-in that asks for them
// (BlockShape); and, for plug-ins of the older extensions, uri-map (the process's map again, its
// ids urid:map's) and event (lv2_event_ref and lv2_event_unref, which have nothing to do: korvel's
// event buffers hold plain data alone). lv2:inPlaceBroken and lv2:hardRTCapable are met by how
// korvel runs a plug-in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

namespace korvel::host::lv2 {

// The feature URIs korvel provides or meets, and the option URIs it passes.
std::span<const std::string_view> provided_features();
std::span<const std::string_view> provided_options();

// The sizes every instance is made with: blocks of 1 to kMaxBlock samples, sequences of kSequenceSize bytes.
inline constexpr std::int32_t kMaxBlock = 1024;
inline constexpr std::int32_t kNominalBlock = 512;
inline constexpr std::int32_t kSequenceSize = 32768;
// The length of every run() of a plug-in that requires bufsz:fixedBlockLength: the shortest block
// the suite renders, of which its other blocks are whole multiples.
inline constexpr std::int32_t kFixedBlock = 32;

// The shape a plug-in's Turtle asks of its blocks: every run() of one length (bufsz:fixedBlockLength,
// required), of a power of two (bufsz:powerOf2BlockLength, required), or not split where controls
// change (bufsz:coarseBlockLength, a hint). Each is given as a feature only to a plug-in that asks.
struct BlockShape {
  bool fixed = false;
  bool power_of_two = false;
  bool coarse = false;
};

// What the plug-in logs, kept as lines ("error: ...", "warning: ...", "note: ...", "trace: ...")
// for the rig to read. Any thread, the audio thread included: writing a line takes no lock and
// allocates nothing; a line is cut at 255 bytes, and lines beyond the last 128 unread are lost.
class Log {
 public:
  Log();
  LV2_Log_Log* feature() { return &log_; }
  // The lines written since the last take, oldest first, and how many were lost. Main thread.
  std::vector<std::string> take();
  std::uint64_t lost() const { return lost_; }

 private:
  static int printf_fn(LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  static int vprintf_fn(LV2_Log_Handle handle, LV2_URID type, const char* fmt, va_list ap);

  static constexpr std::size_t kLines = 128;
  static constexpr std::size_t kWidth = 256;
  struct Line {
    std::atomic<std::uint64_t> written{0};  // the line's number + 1 once complete
    char text[kWidth] = {};
  };
  std::array<Line, kLines> lines_;
  std::atomic<std::uint64_t> next_{0};
  std::uint64_t read_ = 0;
  std::uint64_t lost_ = 0;
  LV2_URID error_, warning_, note_, trace_;
  LV2_Log_Log log_{this, printf_fn, vprintf_fn};
};

// state:mapPath, makePath and freePath over one folder: a path under it is kept relative to it,
// any other as it is; a made path's folders are created.
class Paths {
 public:
  explicit Paths(std::filesystem::path folder);
  const std::filesystem::path& folder() const { return folder_; }
  LV2_State_Map_Path* map() { return &map_; }
  LV2_State_Make_Path* make() { return &make_; }
  LV2_State_Free_Path* free() { return &free_; }

 private:
  static char* abstract_fn(LV2_State_Map_Path_Handle handle, const char* absolute);
  static char* absolute_fn(LV2_State_Map_Path_Handle handle, const char* abstract);
  static char* make_fn(LV2_State_Make_Path_Handle handle, const char* path);
  static void free_fn(LV2_State_Free_Path_Handle handle, char* path);

  std::filesystem::path folder_;
  LV2_State_Map_Path map_{this, abstract_fn, absolute_fn};
  LV2_State_Make_Path make_{this, make_fn};
  LV2_State_Free_Path free_{this, free_fn};
};

class Worker;

// Every feature of one instance, and the null-terminated list lilv hands the plug-in.
class Features {
 public:
  Features(double rate, std::filesystem::path scratch, Worker* worker, BlockShape shape = {});
  Features(const Features&) = delete;
  Features& operator=(const Features&) = delete;

  const LV2_Feature* const* list() const { return list_.data(); }
  Log& log() { return log_; }
  Paths& paths() { return paths_; }
  // The options:options list (the rate, the block lengths, the sequence size), which a UI gets too.
  const LV2_Options_Option* options() const { return options_.data(); }

 private:
  float rate_;
  std::int32_t min_block_ = 1, max_block_ = kMaxBlock, nominal_block_ = kNominalBlock, sequence_size_ = kSequenceSize;
  std::array<LV2_Options_Option, 6> options_{};
  Log log_;
  Paths paths_;
  LV2_Worker_Schedule schedule_{};
  std::array<LV2_Feature, 15> features_{};
  std::array<const LV2_Feature*, 16> list_{};
};

}  // namespace korvel::host::lv2
