/*
 * Keeps a state's bytes behind one mutex and moves them through a shared position that reads,
 * writes and seeks all advance or set. The shape can shorten each read and make reads and writes
 * fail at a chosen byte. Each method locks once and calls no other method of the class, since the
 * mutex is not recursive.
 */
#include "host/shaped_stream.h"

#include <algorithm>
#include <cstring>

namespace korvel::host {

ShapedStream::Moved ShapedStream::read(void* buffer, std::int64_t size) {
  std::lock_guard guard(lock_);
  if (buffer == nullptr || size <= 0) return {};
  const std::int64_t available = static_cast<std::int64_t>(bytes_.size()) - position_;
  const std::int64_t asked = shape_.per_read > 0 ? std::min<std::int64_t>(size, shape_.per_read) : size;
  // A read that reaches the failing point fails whole: the only short read that succeeds is the
  // one at the end, as with the formats' own streams.
  if (shape_.fail_at >= 0 && position_ + asked > shape_.fail_at) return {0, true};
  // The early return and the per-read test keep asked at 1 or more, so the clamp's bounds stay in
  // order. At the end available is 0, which gives a successful read of 0 bytes.
  const std::int64_t count = std::clamp<std::int64_t>(available, 0, asked);
  if (count > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(count));
  position_ += count;
  return {count, false};
}

ShapedStream::Moved ShapedStream::write(const void* buffer, std::int64_t size) {
  std::lock_guard guard(lock_);
  if (buffer == nullptr || size <= 0) return {};
  if (shape_.fail_at >= 0 && position_ + size > shape_.fail_at) {
    // With fail_at 10, position 8 and 4 bytes to write, 2 are kept and the position stops at 10.
    // After a seek beyond fail_at the difference is negative, so nothing is kept.
    const std::int64_t kept = std::max<std::int64_t>(0, shape_.fail_at - position_);
    if (position_ + kept > static_cast<std::int64_t>(bytes_.size())) bytes_.resize(static_cast<std::size_t>(position_ + kept), 0);
    if (kept > 0) std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(kept));
    position_ += kept;
    return {kept, true};
  }
  const std::int64_t end = position_ + size;
  if (end > kMaxBytes) return {0, true};
  if (end > static_cast<std::int64_t>(bytes_.size())) bytes_.resize(static_cast<std::size_t>(end), 0);
  std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(size));
  position_ = end;
  return {size, false};
}

std::int64_t ShapedStream::seek(std::int64_t offset, From from) {
  std::lock_guard guard(lock_);
  const auto length = static_cast<std::int64_t>(bytes_.size());
  const std::int64_t base = from == From::start ? 0 : from == From::here ? position_ : length;
  // base is within 0..64 MiB, so only a far offset can overflow; clamp it first.
  const std::int64_t near = std::clamp<std::int64_t>(offset, -length - 1, length + 1);
  // With 10 bytes, -3 from the end gives 7; -100 becomes -11, then -1, and lands on 0.
  position_ = std::clamp<std::int64_t>(base + near, 0, length);
  return position_;
}

std::int64_t ShapedStream::tell() {
  std::lock_guard guard(lock_);
  return position_;
}

Bytes ShapedStream::bytes() {
  std::lock_guard guard(lock_);
  return bytes_;
}

}  // namespace korvel::host
