// The objects the host hands to a plug-in: the host application, the component
// handler, messages, attribute lists and memory streams. Each is reference counted
// and answers queryInterface for FUnknown and its own interfaces only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "host/link.h"
#include "host/plugin.h"
#include "host/shaped_stream.h"
#include "host/vst3/vst3.h"

namespace korvel::host::vst3 {

// Stateless: getName and createInstance work only on their arguments.
class HostApp final : public vst3::Object<vst3::IHostApplication> {
 public:
  vst3::tresult getName(vst3::String128 name) override;
  vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;
};

// The component handler given to the edit controller. It shares ownership of the Link, so a
// plug-in that still holds a reference to the handler can call it without the Link having gone.
class Handler final : public vst3::Object<vst3::IComponentHandler, vst3::IComponentHandler2> {
 public:
  explicit Handler(std::shared_ptr<Link> link) : link_(std::move(link)) {}

  vst3::tresult beginEdit(vst3::ParamID id) override;
  vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue value) override;
  vst3::tresult endEdit(vst3::ParamID id) override;
  vst3::tresult restartComponent(vst3::int32 flags) override;

  vst3::tresult setDirty(vst3::TBool state) override;
  vst3::tresult requestOpenEditor(vst3::FIDString name) override;
  vst3::tresult startGroupEdit() override;
  vst3::tresult finishGroupEdit() override;

 private:
  std::shared_ptr<Link> link_;
};

// One attribute value: integer, float, UTF-16 string (with its terminator) or bytes.
using Attr = std::variant<std::int64_t, double, std::u16string, Bytes>;

// A map from id to one typed value. Each setter replaces the entry; each getter answers
// kResultFalse when the id is absent or holds another type.
class AttributeList final : public vst3::Object<vst3::IAttributeList> {
 public:
  // Counted in 16-bit units without the terminator, so a stored string has at most 1048577 units.
  static constexpr std::size_t kMaxStringUnits = 1048576;

  vst3::tresult setInt(vst3::AttrID id, vst3::int64 value) override;
  vst3::tresult getInt(vst3::AttrID id, vst3::int64& value) override;
  vst3::tresult setFloat(vst3::AttrID id, double value) override;
  vst3::tresult getFloat(vst3::AttrID id, double& value) override;
  vst3::tresult setString(vst3::AttrID id, const vst3::TChar* string) override;
  vst3::tresult getString(vst3::AttrID id, vst3::TChar* string, vst3::uint32 sizeInBytes) override;
  vst3::tresult setBinary(vst3::AttrID id, const void* data, vst3::uint32 sizeInBytes) override;
  vst3::tresult getBinary(vst3::AttrID id, const void*& data, vst3::uint32& sizeInBytes) override;

 private:
  // Held for the whole lookup or change of values_; argument checks and the copying of incoming
  // data come before it.
  std::mutex lock_;
  std::map<std::string, Attr> values_;
};

// An id paired with an attribute list that lives as long as the message.
class Message final : public vst3::Object<vst3::IMessage> {
 public:
  Message();

  vst3::FIDString getMessageID() override;
  void setMessageID(vst3::FIDString id) override;
  vst3::IAttributeList* getAttributes() override;  // no reference is added

 private:
  // Guards id_ only; the list does its own locking.
  std::mutex lock_;
  std::string id_;
  vst3::IPtr<AttributeList> attributes_;
};


// A ShapedStream as an IBStream.
class MemStream final : public vst3::Object<vst3::IBStream> {
 public:
  static constexpr std::int64_t kMaxBytes = ShapedStream::kMaxBytes;

  MemStream() = default;
  explicit MemStream(Bytes bytes, StreamShape shape = {}) : stream_(std::move(bytes), shape) {}

  vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
  vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
  vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
  vst3::tresult tell(vst3::int64* pos) override;

  Bytes bytes() { return stream_.bytes(); }

 private:
  ShapedStream stream_;
};

// A stream holding `bytes` at position 0.
vst3::IPtr<MemStream> stream_of(Bytes bytes, StreamShape shape = {});
// A new empty attribute list.
vst3::IPtr<AttributeList> new_attributes();

}  // namespace korvel::host::vst3
