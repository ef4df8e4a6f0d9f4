/*
 * Answers the calls a plug-in makes back into its host. Edits, restart requests and dirty marks
 * come in through Handler and go on to the Link it shares with the Instance that made it. HostApp
 * builds messages and attribute lists when the plug-in asks for them, and each message carries one
 * attribute list for its whole life. MemStream puts the stream interface over a ShapedStream,
 * which is how Instance moves saved state in and out. Attribute lists and message ids are each
 * guarded by a mutex of their own object.
 */
#include "host/vst3/host_objects.h"

#include <algorithm>
#include <cmath>

#include "host/callback_threads.h"
#include "host/vst3/null_ref.h"
#include "host/vst3/text.h"

namespace korvel::host::vst3 {

namespace vst = korvel::vst3;

// ---- HostApp -------------------------------------------------------------------------

vst::tresult HostApp::getName(vst::String128 name) {
  if (name == nullptr) return vst::kInvalidArgument;
  constexpr std::u16string_view kName = u"Korvel";
  // Six characters are copied and the terminator goes at index 6, well inside the 128 units of a
  // String128.
  std::copy(kName.begin(), kName.end(), name);
  name[kName.size()] = 0;
  return vst::kResultOk;
}

// Only a class asked for under its own interface is made: a message class with the attribute
// list's iid falls through to kNotImplemented, with *obj set to null. detach() gives the new
// object's reference to the caller, who must release it. The cast to the interface comes before
// the pointer turns into void*, since the caller will read it as exactly that interface.
vst::tresult HostApp::createInstance(vst::TUID cid, vst::TUID iid, void** obj) {
  if (cid == nullptr || iid == nullptr || obj == nullptr) return vst::kInvalidArgument;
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

// A NaN or an infinity is dropped but still answered with kResultOk. The test has to come before
// the clamp, because std::clamp hands a NaN back unchanged. A finite 1.2 reaches the link as 1.0.
vst::tresult Handler::performEdit(vst::ParamID id, vst::ParamValue value) {
  note_callback("performEdit");
  if (!std::isfinite(value)) return vst::kResultOk;
  link_->edited(id, std::clamp(value, 0.0, 1.0));
  return vst::kResultOk;
}

vst::tresult Handler::endEdit(vst::ParamID) {
  note_callback("endEdit");
  return vst::kResultOk;
}

// The flags are passed on whole. Instance::take_latency_announced later asks the same link for
// kLatencyChanged.
vst::tresult Handler::restartComponent(vst::int32 flags) {
  note_callback("restartComponent");
  link_->restart(flags);
  return vst::kResultOk;
}

vst::tresult Handler::setDirty(vst::TBool) {
  note_callback("setDirty");
  link_->dirty();
  return vst::kResultOk;
}

vst::tresult Handler::requestOpenEditor(vst::FIDString) { return vst::kNotImplemented; }
// Groups are accepted but not tracked: each performEdit inside one still goes to the link by
// itself.
vst::tresult Handler::startGroupEdit() { return vst::kResultOk; }
vst::tresult Handler::finishGroupEdit() { return vst::kResultOk; }

// ---- AttributeList -------------------------------------------------------------------

namespace {
// Builds a string the map can own, so an entry does not depend on the plug-in's pointer. A null id
// would be undefined here, which is why each caller tests for it first.
std::string key_of(vst::AttrID id) { return utf8_lossy(std::string_view(id)); }

}  // namespace

// Setting an id again replaces what it held, even a value of another type.
vst::tresult AttributeList::setInt(vst::AttrID id, vst::int64 value) {
  if (id == nullptr) return vst::kInvalidArgument;
  std::lock_guard guard(lock_);
  values_[key_of(id)] = Attr{std::int64_t{value}};
  return vst::kResultOk;
}

vst::tresult AttributeList::getInt(vst::AttrID id, vst::int64& value) {
  if (id == nullptr) return vst::kInvalidArgument;
  std::lock_guard guard(lock_);
  const auto found = values_.find(key_of(id));
  if (found == values_.end() || null_ref(value)) return vst::kResultFalse;
  // Types are not converted: an id last set with setFloat answers kResultFalse here, and `value`
  // is left as it was.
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
  // Reads at most kMaxStringUnits units, so a string with no terminator is cut there. The
  // terminator is then added to the stored copy, which therefore holds at least one unit, as
  // getString relies on.
  std::size_t n = 0;
  while (n < kMaxStringUnits && string[n] != 0) ++n;
  std::u16string stored(string, n);
  stored.push_back(0);
  std::lock_guard guard(lock_);
  values_[key_of(id)] = Attr{std::move(stored)};
  return vst::kResultOk;
}

vst::tresult AttributeList::getString(vst::AttrID id, vst::TChar* string, vst::uint32 sizeInBytes) {
  if (id == nullptr || string == nullptr || sizeInBytes <= 1) return vst::kInvalidArgument;
  std::lock_guard guard(lock_);
  const auto found = values_.find(key_of(id));
  if (found == values_.end()) return vst::kResultFalse;
  const auto* held = std::get_if<std::u16string>(&found->second);
  if (held == nullptr) return vst::kResultFalse;
  // The size is in bytes and a unit takes two. "Gain" is stored as 5 units; a 6-byte buffer has
  // room for 3, so "Gai" is copied and its last unit overwritten, leaving "Ga". Both sizes are at
  // least 1, so `units - 1` cannot wrap.
  const std::size_t units = std::min<std::size_t>(sizeInBytes / 2, held->size());
  std::copy_n(held->data(), units, string);
  string[units - 1] = 0;
  return vst::kResultOk;
}

vst::tresult AttributeList::setBinary(vst::AttrID id, const void* data, vst::uint32 sizeInBytes) {
  if (id == nullptr) return vst::kInvalidArgument;
  // Null data is accepted with a size of zero and stored as an empty value.
  if (data == nullptr && sizeInBytes > 0) return vst::kInvalidArgument;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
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
  // The caller gets a pointer into the list, not a copy. It holds until the same id is set again
  // or the list is destroyed.
  data = held->data();
  sizeInBytes = static_cast<vst::uint32>(held->size());
  return vst::kResultOk;
}

vst::IPtr<AttributeList> new_attributes() { return vst::make_object<AttributeList>(); }

// ---- Message -------------------------------------------------------------------------

Message::Message() : attributes_(new_attributes()) {}

vst::FIDString Message::getMessageID() {
  std::lock_guard guard(lock_);
  // The pointer is into id_ and holds only until the next setMessageID or the end of the message.
  return id_.c_str();
}

void Message::setMessageID(vst::FIDString id) {
  if (id == nullptr) return;
  std::lock_guard guard(lock_);
  id_.assign(id);
}

// No lock is needed: attributes_ is set in the constructor and not changed afterwards.
vst::IAttributeList* Message::getAttributes() { return attributes_.get(); }

// ---- MemStream -----------------------------------------------------------------------

vst::tresult MemStream::read(void* buffer, vst::int32 numBytes, vst::int32* numBytesRead) {
  const ShapedStream::Moved moved = stream_.read(buffer, numBytes);
  // The count is written even when the move failed, so the plug-in can see how much went through.
  // The count pointer is optional.
  if (numBytesRead != nullptr) *numBytesRead = static_cast<vst::int32>(moved.bytes);
  return moved.failed ? vst::kResultFalse : vst::kResultOk;
}

vst::tresult MemStream::write(void* buffer, vst::int32 numBytes, vst::int32* numBytesWritten) {
  const ShapedStream::Moved moved = stream_.write(buffer, numBytes);
  if (numBytesWritten != nullptr) *numBytesWritten = static_cast<vst::int32>(moved.bytes);
  return moved.failed ? vst::kResultFalse : vst::kResultOk;
}

vst::tresult MemStream::seek(vst::int64 pos, vst::int32 mode, vst::int64* result) {
  ShapedStream::From from = ShapedStream::From::start;
  switch (mode) {
    case vst::kIBSeekSet: from = ShapedStream::From::start; break;
    case vst::kIBSeekCur: from = ShapedStream::From::here; break;
    case vst::kIBSeekEnd: from = ShapedStream::From::end; break;
    // An unknown mode returns before the stream is touched, so the position stays where it was.
    default: return vst::kInvalidArgument;
  }
  const std::int64_t position = stream_.seek(pos, from);
  if (result != nullptr) *result = position;
  return vst::kResultOk;
}

vst::tresult MemStream::tell(vst::int64* pos) {
  if (pos == nullptr) return vst::kInvalidArgument;
  *pos = stream_.tell();
  return vst::kResultOk;
}

vst::IPtr<MemStream> stream_of(Bytes bytes, StreamShape shape) {
  return vst::make_object<MemStream>(std::move(bytes), shape);
}

}  // namespace korvel::host::vst3
