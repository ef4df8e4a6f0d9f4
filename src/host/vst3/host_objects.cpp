/*
 * Answers the calls a plug-in makes back into the host: naming the host, creating messages and
 * attribute lists, reporting edits and exchanging state bytes. Handler forwards edits, restarts
 * and dirty marks to the Link it shares with the instance. A Message owns one AttributeList from
 * new_attributes, the same function HostApp uses for lists requested on their own. Attribute
 * values, message ids and stream contents are each guarded by a mutex in their own object, so
 * separate objects never wait on each other's locks.
 */
#include "host/vst3/host_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/callback_threads.h"
#include "host/vst3/null_ref.h"
#include "host/vst3/text.h"

namespace korvel::host {

namespace vst = korvel::vst3;

// ---- HostApp -------------------------------------------------------------------------

vst::tresult HostApp::getName(vst::String128 name) {
  if (name == nullptr) return vst::kInvalidArgument;
  // The copy takes six units and the terminator goes to name[6]. Nothing checks the size, so the
  // caller's buffer must be a full String128.
  constexpr std::u16string_view kName = u"Korvel";
  std::copy(kName.begin(), kName.end(), name);
  name[kName.size()] = 0;
  return vst::kResultOk;
}

// Class and interface must both name the same type: asking for a message class through the
// attribute list interface falls through to kNotImplemented, with *obj set to null.
vst::tresult HostApp::createInstance(vst::TUID cid, vst::TUID iid, void** obj) {
  if (cid == nullptr || iid == nullptr || obj == nullptr) return vst::kInvalidArgument;
  // detach gives up the IPtr's reference without releasing it, so the caller receives the object
  // with one reference to release.
  if (vst::IAttributeList::iid.matches(cid) && vst::IAttributeList::iid.matches(iid)) {
    *obj = static_cast<vst::IAttributeList*>(new_attributes().detach());
    return vst::kResultOk;
  }
  if (vst::IMessage::iid.matches(cid) && vst::IMessage::iid.matches(iid)) {
    *obj = static_cast<vst::IMessage*>(vst::make_object<Message>().detach());
    return vst::kResultOk;
  }
  *obj = nullptr;
  return vst::kNotImplemented;
}

// ---- Handler -------------------------------------------------------------------------

vst::tresult Handler::beginEdit(vst::ParamID) {
  note_callback("beginEdit");
  return vst::kResultOk;
}

vst::tresult Handler::performEdit(vst::ParamID id, vst::ParamValue value) {
  note_callback("performEdit");
  // Infinities and NaN are dropped yet answered with kResultOk. The test has to come before the
  // clamp, because std::clamp hands NaN back unchanged.
  if (!std::isfinite(value)) return vst::kResultOk;
  // A finite value outside the normalized range is pulled in, so 1.2 reaches the Link as 1.0.
  link_->edited(id, std::clamp(value, 0.0, 1.0));
  return vst::kResultOk;
}

vst::tresult Handler::endEdit(vst::ParamID) {
  note_callback("endEdit");
  return vst::kResultOk;
}

vst::tresult Handler::restartComponent(vst::int32 flags) {
  note_callback("restartComponent");
  // The flags pass through undecoded; interpreting them is left to the Link.
  link_->restart(flags);
  return vst::kResultOk;
}

vst::tresult Handler::setDirty(vst::TBool) {
  note_callback("setDirty");
  link_->dirty();
  return vst::kResultOk;
}

vst::tresult Handler::requestOpenEditor(vst::FIDString) { return vst::kNotImplemented; }
// Group edits are accepted without effect: edits inside a group still reach the Link one at a time
// through performEdit.
vst::tresult Handler::startGroupEdit() { return vst::kResultOk; }
vst::tresult Handler::finishGroupEdit() { return vst::kResultOk; }

// ---- AttributeList -------------------------------------------------------------------

namespace {
// Builds the map key for setters and getters alike, so an id is converted the same way when stored
// and when looked up. The id must not be null, since string_view would read through it; callers
// test that first.
std::string key_of(vst::AttrID id) { return utf8_lossy(std::string_view(id)); }

}  // namespace

vst::tresult AttributeList::setInt(vst::AttrID id, vst::int64 value) {
  if (id == nullptr) return vst::kInvalidArgument;
  std::lock_guard guard(lock_);
  // Assignment replaces whatever the id held before, even a value of another type.
  values_[key_of(id)] = Attr{std::int64_t{value}};
  return vst::kResultOk;
}

vst::tresult AttributeList::getInt(vst::AttrID id, vst::int64& value) {
  if (id == nullptr) return vst::kInvalidArgument;
  std::lock_guard guard(lock_);
  const auto found = values_.find(key_of(id));
  // null_ref is tested before value is written; a missing id and a refused reference give the same
  // kResultFalse.
  if (found == values_.end() || null_ref(value)) return vst::kResultFalse;
  // The type must match exactly. An id set by setFloat is not converted here: it answers
  // kResultFalse and leaves value untouched.
  const auto* held = std::get_if<std::int64_t>(&found->second);
  if (held == nullptr) return vst::kResultFalse;
  value = *held;
  return vst::kResultOk;
}

vst::tresult AttributeList::setFloat(vst::AttrID id, double value) {
  if (id == nullptr) return vst::kInvalidArgument;
  std::lock_guard guard(lock_);
  values_[key_of(id)] = Attr{value};
  return vst::kResultOk;
}

vst::tresult AttributeList::getFloat(vst::AttrID id, double& value) {
  if (id == nullptr) return vst::kInvalidArgument;
  std::lock_guard guard(lock_);
  const auto found = values_.find(key_of(id));
  if (found == values_.end() || null_ref(value)) return vst::kResultFalse;
  const auto* held = std::get_if<double>(&found->second);
  if (held == nullptr) return vst::kResultFalse;
  value = *held;
  return vst::kResultOk;
}

vst::tresult AttributeList::setString(vst::AttrID id, const vst::TChar* string) {
  if (id == nullptr || string == nullptr) return vst::kInvalidArgument;
  // The scan stops at kMaxStringUnits, so a longer or unterminated string is cut there and still
  // stored with kResultOk.
  std::size_t n = 0;
  while (n < kMaxStringUnits && string[n] != 0) ++n;
  std::u16string stored(string, n);
  // The terminator is stored as part of the string, so held->size() in getString is at least 1
  // even for an empty string.
  stored.push_back(0);
  std::lock_guard guard(lock_);
  values_[key_of(id)] = Attr{std::move(stored)};
  return vst::kResultOk;
}

vst::tresult AttributeList::getString(vst::AttrID id, vst::TChar* string, vst::uint32 sizeInBytes) {
  // Two bytes are the least that can hold a terminator. This also keeps units at 1 or more below,
  // so units - 1 cannot wrap.
  if (id == nullptr || string == nullptr || sizeInBytes <= 1) return vst::kInvalidArgument;
  std::lock_guard guard(lock_);
  const auto found = values_.find(key_of(id));
  if (found == values_.end()) return vst::kResultFalse;
  const auto* held = std::get_if<std::u16string>(&found->second);
  if (held == nullptr) return vst::kResultFalse;
  // The size is in bytes and the copy in 16-bit units, an odd byte being ignored. "Gain" is held
  // as 5 units; with sizeInBytes 6, 3 units are copied and the last is overwritten by the
  // terminator, giving "Ga". Truncation still answers kResultOk.
  const std::size_t units = std::min<std::size_t>(sizeInBytes / 2, held->size());
  std::copy_n(held->data(), units, string);
  string[units - 1] = 0;
  return vst::kResultOk;
}

vst::tresult AttributeList::setBinary(vst::AttrID id, const void* data, vst::uint32 sizeInBytes) {
  if (id == nullptr) return vst::kInvalidArgument;
  if (data == nullptr && sizeInBytes > 0) return vst::kInvalidArgument;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // A null pointer is accepted only with size 0, and then an empty value is stored without
  // touching the pointer.
  Bytes stored = sizeInBytes > 0 ? Bytes(bytes, bytes + sizeInBytes) : Bytes{};
  std::lock_guard guard(lock_);
  values_[key_of(id)] = Attr{std::move(stored)};
  return vst::kResultOk;
}

vst::tresult AttributeList::getBinary(vst::AttrID id, const void*& data, vst::uint32& sizeInBytes) {
  if (id == nullptr) return vst::kInvalidArgument;
  std::lock_guard guard(lock_);
  const auto found = values_.find(key_of(id));
  if (found == values_.end() || null_ref(data) || null_ref(sizeInBytes)) {
    return vst::kResultFalse;
  }
  const auto* held = std::get_if<Bytes>(&found->second);
  if (held == nullptr) return vst::kResultFalse;
  // The caller gets a pointer into the stored value, not a copy. It holds only until the same id
  // is set again or the list is destroyed.
  data = held->data();
  sizeInBytes = static_cast<vst::uint32>(held->size());
  return vst::kResultOk;
}

vst::IPtr<AttributeList> new_attributes() { return vst::make_object<AttributeList>(); }

// ---- Message -------------------------------------------------------------------------

Message::Message() : attributes_(new_attributes()) {}

vst::FIDString Message::getMessageID() {
  std::lock_guard guard(lock_);
  // The pointer refers to id_ itself, so it stays good only until the next setMessageID or the end
  // of the message.
  return id_.c_str();
}

void Message::setMessageID(vst::FIDString id) {
  // A null id leaves the previous one in place.
  if (id == nullptr) return;
  std::lock_guard guard(lock_);
  id_.assign(id);
}

// No lock is needed: attributes_ is set in the constructor and not reassigned, so each call
// returns the same list.
vst::IAttributeList* Message::getAttributes() { return attributes_.get(); }

// ---- MemStream -----------------------------------------------------------------------

vst::tresult MemStream::read(void* buffer, vst::int32 numBytes, vst::int32* numBytesRead) {
  std::lock_guard guard(lock_);
  vst::int32 count = 0;
  bool failed = false;
  if (buffer != nullptr && numBytes > 0) {
    std::int64_t available = static_cast<std::int64_t>(bytes_.size()) - position_;
    // per_read caps one call, so a caller asking for more gets a short count and has to read
    // again. The failure test uses the capped size: with fail_at 100, position 96 and 8 bytes
    // asked, 104 passes 100, so nothing is copied and the position stays.
    const std::int64_t asked = shape_.per_read > 0 ? std::min<std::int64_t>(numBytes, shape_.per_read) : numBytes;
    // A read that reaches the failing point fails whole: the only short read that succeeds is the
    // one at the end, as with the format's own streams.
    failed = shape_.fail_at >= 0 && position_ + asked > shape_.fail_at;
    count = failed ? 0 : static_cast<vst::int32>(std::clamp<std::int64_t>(available, 0, asked));
    if (count > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(count));
    position_ += count;
  }
  if (numBytesRead != nullptr) *numBytesRead = count;
  return failed ? vst::kResultFalse : vst::kResultOk;
}

vst::tresult MemStream::write(void* buffer, vst::int32 numBytes, vst::int32* numBytesWritten) {
  std::lock_guard guard(lock_);
  if (buffer == nullptr || numBytes <= 0) {
    if (numBytesWritten != nullptr) *numBytesWritten = 0;
    return vst::kResultOk;
  }
  if (shape_.fail_at >= 0 && position_ + numBytes > shape_.fail_at) {
    // Unlike read, a failing write keeps the part before the failing point. With fail_at 10,
    // position 8 and 4 bytes, 2 are stored, the position becomes 10 and the answer is kResultFalse
    // with 2 written.
    const std::int64_t kept = std::max<std::int64_t>(0, shape_.fail_at - position_);
    if (position_ + kept > static_cast<std::int64_t>(bytes_.size())) bytes_.resize(static_cast<std::size_t>(position_ + kept), 0);
    if (kept > 0) std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(kept));
    position_ += kept;
    if (numBytesWritten != nullptr) *numBytesWritten = static_cast<vst::int32>(kept);
    return vst::kResultFalse;
  }
  const std::int64_t end = position_ + numBytes;
  // A write that would pass kMaxBytes is refused whole, before the buffer grows or the position
  // moves.
  if (end > kMaxBytes) {
    if (numBytesWritten != nullptr) *numBytesWritten = 0;
    return vst::kResultFalse;
  }
  // Grows only when writing past the end; a write inside the existing bytes overwrites them and
  // keeps the length.
  if (end > static_cast<std::int64_t>(bytes_.size())) bytes_.resize(static_cast<std::size_t>(end), 0);
  std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(numBytes));
  position_ = end;
  if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
  return vst::kResultOk;
}

vst::tresult MemStream::seek(vst::int64 pos, vst::int32 mode, vst::int64* result) {
  std::lock_guard guard(lock_);
  const auto length = static_cast<std::int64_t>(bytes_.size());
  std::int64_t base = 0;
  switch (mode) {
    case vst::kIBSeekSet: base = 0; break;
    case vst::kIBSeekCur: base = position_; break;
    case vst::kIBSeekEnd: base = length; break;
    default: return vst::kInvalidArgument;
  }
  // base is within 0..64 MiB, so only a far offset can overflow; clamp it first.
  const std::int64_t offset = std::clamp<std::int64_t>(pos, -length - 1, length + 1);
  // Seeking outside the stream is not an error: the position stops at the nearest end. With length
  // 10 and position 4, an offset of 100 is first cut to 11, and 15 then becomes 10. The position
  // thus never lies past the end, so writes leave no gap.
  position_ = std::clamp<std::int64_t>(base + offset, 0, length);
  if (result != nullptr) *result = position_;
  return vst::kResultOk;
}

vst::tresult MemStream::tell(vst::int64* pos) {
  if (pos == nullptr) return vst::kInvalidArgument;
  std::lock_guard guard(lock_);
  *pos = position_;
  return vst::kResultOk;
}

Bytes MemStream::bytes() {
  std::lock_guard guard(lock_);
  // Returns a copy made under the lock, so later writes by the plug-in do not alter what the host
  // took.
  return bytes_;
}

vst::IPtr<MemStream> stream_of(Bytes bytes, StreamShape shape) {
  return vst::make_object<MemStream>(std::move(bytes), shape);
}

}  // namespace korvel::host
