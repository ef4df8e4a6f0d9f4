// The bytes of a state in memory, written and read at a position and handed over in a
// StreamShape (a few bytes a read, a failure at a byte), never grown past 64 MiB: what both
// formats' state streams do. VST3's MemStream (host/vst3/host_objects.h) is its IBStream face;
// CLAP's state streams (host/clap/instance.cpp) use it directly. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/plugin.h"

namespace korvel::host {

class ShapedStream {
 public:
  static constexpr std::int64_t kMaxBytes = 67108864;  // 64 MiB

  // What a read or a write moved, and whether the stream failed it.
  struct Moved {
    std::int64_t bytes = 0;
    bool failed = false;
  };
  enum class From { start, here, end };

  ShapedStream() = default;
  explicit ShapedStream(Bytes bytes, StreamShape shape = {}) : bytes_(std::move(bytes)), shape_(shape) {}

  // Up to `size` bytes from the position into `buffer`: no more than the shape's bytes a read,
  // fewer at the end. A read that would reach the failing point fails whole and moves nothing.
  // Nothing, and no failure, for a null buffer or a size below 1.
  Moved read(void* buffer, std::int64_t size);
  // `size` bytes from `buffer` at the position, growing the bytes as needed. A write that would
  // reach the failing point keeps the bytes before it and fails; one that would end past
  // kMaxBytes writes nothing and fails. Nothing, and no failure, for a null buffer or a size below 1.
  Moved write(const void* buffer, std::int64_t size);
  // Moves to `offset` bytes from `from`, kept within 0 and the length; answers the new position.
  std::int64_t seek(std::int64_t offset, From from);
  std::int64_t tell();

  Bytes bytes();

 private:
  std::mutex lock_;
  Bytes bytes_;
  StreamShape shape_;
  std::int64_t position_ = 0;
};

}  // namespace korvel::host
