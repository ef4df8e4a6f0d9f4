// The objects the host hands to plug-ins: streams, attribute lists, messages, the host
// application and the component handler over its link.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "host/vst3/host_objects.h"
#include "host/link.h"

namespace korvel::host {
using namespace ::korvel::host::vst3;
namespace {

namespace vst = korvel::vst3;

TEST(MemStream, ReadWriteSeekTell) {
  auto stream = vst::make_object<MemStream>();
  char data[] = "abcdef";
  vst::int32 n = -1;
  EXPECT_EQ(stream->write(data, 6, &n), vst::kResultOk);
  EXPECT_EQ(n, 6);
  vst::int64 pos = -1;
  EXPECT_EQ(stream->seek(2, vst::kIBSeekSet, &pos), vst::kResultOk);
  EXPECT_EQ(pos, 2);
  char out[16] = {};
  EXPECT_EQ(stream->read(out, 16, &n), vst::kResultOk);
  EXPECT_EQ(n, 4);
  EXPECT_STREQ(out, "cdef");
  EXPECT_EQ(stream->read(out, 16, &n), vst::kResultOk);
  EXPECT_EQ(n, 0);

  // Seeks clamp to 0..length; an unknown mode is refused.
  EXPECT_EQ(stream->seek(-100, vst::kIBSeekCur, &pos), vst::kResultOk);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(stream->seek(100, vst::kIBSeekEnd, &pos), vst::kResultOk);
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(stream->seek(std::numeric_limits<vst::int64>::max(), vst::kIBSeekCur, &pos), vst::kResultOk);
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(stream->seek(0, 3, &pos), vst::kInvalidArgument);
  EXPECT_EQ(stream->tell(nullptr), vst::kInvalidArgument);
  EXPECT_EQ(stream->tell(&pos), vst::kResultOk);
  EXPECT_EQ(pos, 6);

  // Writing after a seek back overwrites in place; writing at the end grows.
  stream->seek(4, vst::kIBSeekSet, nullptr);
  char more[] = "XYZ";
  stream->write(more, 3, nullptr);
  const Bytes bytes = stream->bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdXYZ");
}

TEST(MemStream, ShapedStreamsHandOverAFewBytesAReadAndFailAtTheirPoint) {
  const Bytes ten = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  auto pieces = stream_of(ten, StreamShape{3, -1});
  char out[16] = {};
  vst::int32 n = -1;
  std::string got;
  for (int reads = 0; reads < 4; ++reads) {
    EXPECT_EQ(pieces->read(out, 16, &n), vst::kResultOk);
    EXPECT_EQ(n, reads < 3 ? 3 : 1);
    got.append(out, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "0123456789");

  // Failing mid-read: the read that reaches the point fails whole, so no read is short but the
  // last one of a stream that ends; the bytes before the point are still there to read.
  auto failing = stream_of(ten, StreamShape{0, 4});
  EXPECT_EQ(failing->read(out, 3, &n), vst::kResultOk);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(failing->read(out, 3, &n), vst::kResultFalse);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(failing->read(out, 1, &n), vst::kResultOk);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(out[0], '3');
  EXPECT_EQ(failing->read(out, 3, &n), vst::kResultFalse);
  EXPECT_EQ(n, 0);

  // Failing mid-write: the stream keeps what came before the point.
  auto full = stream_of({}, StreamShape{0, 5});
  char data[] = "abcdefgh";
  EXPECT_EQ(full->write(data, 4, &n), vst::kResultOk);
  EXPECT_EQ(full->write(data, 4, &n), vst::kResultFalse);
  EXPECT_EQ(n, 1);
  const Bytes kept = full->bytes();
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "abcda");
}

TEST(MemStream, RejectsNullAndOversizeArguments) {
  auto stream = vst::make_object<MemStream>();
  vst::int32 n = -1;
  EXPECT_EQ(stream->write(nullptr, 10, &n), vst::kResultOk);
  EXPECT_EQ(n, 0);
  char byte = 'x';
  EXPECT_EQ(stream->write(&byte, -1, &n), vst::kResultOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(stream->read(nullptr, 10, &n), vst::kResultOk);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(stream->bytes().empty());

  // One byte short of 64 MiB fits; the write that would end beyond it writes nothing.
  std::vector<char> big(static_cast<std::size_t>(MemStream::kMaxBytes - 1), 'a');
  EXPECT_EQ(stream->write(big.data(), static_cast<vst::int32>(big.size()), &n), vst::kResultOk);
  char two[2] = {'b', 'c'};
  EXPECT_EQ(stream->write(two, 2, &n), vst::kResultFalse);
  EXPECT_EQ(n, 0);
  vst::int64 length = 0;
  stream->seek(0, vst::kIBSeekEnd, &length);
  EXPECT_EQ(length, MemStream::kMaxBytes - 1);
  EXPECT_EQ(stream->write(two, 1, &n), vst::kResultOk);
  stream->seek(0, vst::kIBSeekEnd, &length);
  EXPECT_EQ(length, MemStream::kMaxBytes);
}

TEST(AttributeList, StoresEachKindAndReplacesAcrossKinds) {
  auto list = new_attributes();
  vst::int64 i = 0;
  double f = 0;
  EXPECT_EQ(list->setInt("k", 42), vst::kResultOk);
  EXPECT_EQ(list->getInt("k", i), vst::kResultOk);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(list->getFloat("k", f), vst::kResultFalse);  // wrong kind
  EXPECT_EQ(list->setFloat("k", 0.5), vst::kResultOk);   // replaces the integer
  EXPECT_EQ(list->getInt("k", i), vst::kResultFalse);
  EXPECT_EQ(list->getFloat("k", f), vst::kResultOk);
  EXPECT_EQ(f, 0.5);
  EXPECT_EQ(list->getInt("missing", i), vst::kResultFalse);

  const unsigned char blob[3] = {1, 2, 3};
  EXPECT_EQ(list->setBinary("b", blob, 3), vst::kResultOk);
  const void* data = nullptr;
  vst::uint32 size = 0;
  EXPECT_EQ(list->getBinary("b", data, size), vst::kResultOk);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(data, blob, 3), 0);
  EXPECT_EQ(list->setBinary("b", nullptr, 3), vst::kInvalidArgument);

  // Keys are bytes decoded as UTF-8 with invalid sequences replaced.
  EXPECT_EQ(list->setInt("\xFF", 7), vst::kResultOk);
  EXPECT_EQ(list->getInt("\xFE", i), vst::kResultOk);
  EXPECT_EQ(i, 7);
}

TEST(AttributeList, NullKeysAndStringsAnswerInvalidArgument) {
  auto list = new_attributes();
  vst::int64 i = 0;
  double f = 0;
  const void* data = nullptr;
  vst::uint32 size = 0;
  char16_t buffer[8] = {};
  EXPECT_EQ(list->setInt(nullptr, 1), vst::kInvalidArgument);
  EXPECT_EQ(list->getInt(nullptr, i), vst::kInvalidArgument);
  EXPECT_EQ(list->setFloat(nullptr, 1), vst::kInvalidArgument);
  EXPECT_EQ(list->getFloat(nullptr, f), vst::kInvalidArgument);
  EXPECT_EQ(list->setString(nullptr, u"x"), vst::kInvalidArgument);
  EXPECT_EQ(list->setString("s", nullptr), vst::kInvalidArgument);
  EXPECT_EQ(list->getString(nullptr, buffer, sizeof buffer), vst::kInvalidArgument);
  EXPECT_EQ(list->setBinary(nullptr, "x", 1), vst::kInvalidArgument);
  EXPECT_EQ(list->getBinary(nullptr, data, size), vst::kInvalidArgument);
}

TEST(AttributeList, GetStringCopiesWhatFitsWithTerminator) {
  auto list = new_attributes();
  ASSERT_EQ(list->setString("s", u"hello"), vst::kResultOk);
  char16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');

  // A 4-byte destination receives one unit and a terminating zero.
  EXPECT_EQ(list->getString("s", buffer, 4), vst::kResultOk);
  EXPECT_EQ(buffer[0], u'h');
  EXPECT_EQ(buffer[1], 0);
  EXPECT_EQ(buffer[2], u'#');

  EXPECT_EQ(list->getString("s", buffer, sizeof buffer), vst::kResultOk);
  EXPECT_EQ(std::u16string(buffer), u"hello");
  EXPECT_EQ(list->getString("s", buffer, 1), vst::kInvalidArgument);
  EXPECT_EQ(list->getString("s", nullptr, 8), vst::kInvalidArgument);
  EXPECT_EQ(list->getString("missing", buffer, 8), vst::kResultFalse);
  list->setInt("i", 1);
  EXPECT_EQ(list->getString("i", buffer, 8), vst::kResultFalse);
}

TEST(AttributeList, SetStringStopsAtTheUnitLimit) {
  auto list = new_attributes();
  std::u16string huge(AttributeList::kMaxStringUnits + 10, u'a');  // with its own terminator after
  ASSERT_EQ(list->setString("s", huge.c_str()), vst::kResultOk);
  std::vector<char16_t> out(AttributeList::kMaxStringUnits + 20, u'#');
  ASSERT_EQ(list->getString("s", out.data(), static_cast<vst::uint32>(out.size() * 2)), vst::kResultOk);
  EXPECT_EQ(out[AttributeList::kMaxStringUnits - 1], u'a');
  EXPECT_EQ(out[AttributeList::kMaxStringUnits], 0);
  EXPECT_EQ(out[AttributeList::kMaxStringUnits + 1], u'#');
}

TEST(Message, IdAndOwnAttributes) {
  auto message = vst::make_object<Message>();
  EXPECT_STREQ(message->getMessageID(), "");
  message->setMessageID("hello");
  EXPECT_STREQ(message->getMessageID(), "hello");
  message->setMessageID(nullptr);
  EXPECT_STREQ(message->getMessageID(), "hello");
  vst::IAttributeList* attributes = message->getAttributes();
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(attributes, message->getAttributes());
  attributes->setInt("x", 3);
  vst::int64 x = 0;
  EXPECT_EQ(message->getAttributes()->getInt("x", x), vst::kResultOk);
  EXPECT_EQ(x, 3);
}

TEST(HostApp, NameAndCreateInstance) {
  auto host = vst::make_object<HostApp>();
  vst::String128 name{};
  EXPECT_EQ(host->getName(name), vst::kResultOk);
  EXPECT_EQ(std::u16string(name), u"Korvel");
  EXPECT_EQ(host->getName(nullptr), vst::kInvalidArgument);

  auto ask = [&](const vst::Uid& cid, const vst::Uid& iid, void** out) {
    vst::TUID c, i;
    std::memcpy(c, cid.data(), 16);
    std::memcpy(i, iid.data(), 16);
    return host->createInstance(c, i, out);
  };
  void* out = nullptr;
  ASSERT_EQ(ask(vst::IMessage::iid, vst::IMessage::iid, &out), vst::kResultOk);
  auto message = vst::IPtr<vst::IMessage>::adopt(static_cast<vst::IMessage*>(out));
  ASSERT_TRUE(message);
  EXPECT_STREQ(message->getMessageID(), "");
  ASSERT_NE(message->getAttributes(), nullptr);

  ASSERT_EQ(ask(vst::IAttributeList::iid, vst::IAttributeList::iid, &out), vst::kResultOk);
  auto list = vst::IPtr<vst::IAttributeList>::adopt(static_cast<vst::IAttributeList*>(out));
  ASSERT_TRUE(list);

  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(ask(vst::IMessage::iid, vst::IAttributeList::iid, &out), vst::kNotImplemented);
  EXPECT_EQ(out, nullptr);
  vst::TUID id{};
  EXPECT_EQ(host->createInstance(nullptr, id, &out), vst::kInvalidArgument);
  EXPECT_EQ(host->createInstance(id, nullptr, &out), vst::kInvalidArgument);
  EXPECT_EQ(host->createInstance(id, id, nullptr), vst::kInvalidArgument);
}

TEST(HostObjects, AnswerOnlyFUnknownAndTheirOwnInterfaces) {
  auto handler = vst::make_object<Handler>(std::make_shared<Link>());
  auto unknown = vst::IPtr<vst::FUnknown>::share(handler->unknown());
  EXPECT_TRUE(vst::query<vst::FUnknown>(unknown.get()));
  EXPECT_TRUE(vst::query<vst::IComponentHandler>(unknown.get()));
  EXPECT_TRUE(vst::query<vst::IComponentHandler2>(unknown.get()));
  EXPECT_FALSE(vst::query<vst::IHostApplication>(unknown.get()));
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(unknown->queryInterface(vst::IBStream::iid.data(), &out), vst::kNoInterface);
  EXPECT_EQ(out, nullptr);

  auto stream = vst::make_object<MemStream>();
  EXPECT_TRUE(vst::query<vst::IBStream>(stream->unknown()));
  EXPECT_FALSE(vst::query<vst::IAttributeList>(stream->unknown()));
  // Every reference taken above was given back.
  EXPECT_EQ(stream->ref_count(), 1u);
  EXPECT_EQ(handler->ref_count(), 2u);  // ours and `unknown`
}

TEST(Handler, QueuesClampedEditsAndIgnoresNonFinite) {
  auto link = std::make_shared<Link>();
  auto handler = vst::make_object<Handler>(link);
  std::vector<std::pair<std::uint32_t, double>> seen;
  link->set_on_edit([&](std::uint32_t id, double v) { seen.emplace_back(id, v); });

  EXPECT_EQ(handler->performEdit(1, std::nan("")), vst::kResultOk);
  EXPECT_EQ(handler->performEdit(1, std::numeric_limits<double>::infinity()), vst::kResultOk);
  EXPECT_FALSE(link->changed());
  Edit edit;
  EXPECT_FALSE(link->pop(edit));

  EXPECT_EQ(handler->performEdit(2, 1.7), vst::kResultOk);
  EXPECT_EQ(handler->performEdit(3, -0.5), vst::kResultOk);
  EXPECT_TRUE(link->changed());
  ASSERT_TRUE(link->pop(edit));
  EXPECT_EQ(edit.id, 2u);
  EXPECT_EQ(edit.value, 1.0);
  ASSERT_TRUE(link->pop(edit));
  EXPECT_EQ(edit.id, 3u);
  EXPECT_EQ(edit.value, 0.0);
  EXPECT_FALSE(link->pop(edit));
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, double>>{{2, 1.0}, {3, 0.0}}));

  std::vector<int> restarts;
  link->set_on_restart([&](std::int32_t flags) { restarts.push_back(flags); });
  link->take_changed();
  EXPECT_EQ(handler->restartComponent(vst::kLatencyChanged), vst::kResultOk);
  EXPECT_EQ(handler->restartComponent(vst::kParamValuesChanged), vst::kResultOk);
  EXPECT_EQ(link->restart_flags(), vst::kLatencyChanged | vst::kParamValuesChanged);
  EXPECT_EQ(restarts, (std::vector<int>{vst::kLatencyChanged, vst::kParamValuesChanged}));
  // The latency's announcement is taken alone, once; the other flags stay.
  EXPECT_TRUE(link->take_restart_flag(vst::kLatencyChanged));
  EXPECT_FALSE(link->take_restart_flag(vst::kLatencyChanged));
  EXPECT_EQ(link->restart_flags(), vst::kParamValuesChanged);
  EXPECT_TRUE(link->take_changed());
  EXPECT_EQ(handler->setDirty(1), vst::kResultOk);
  EXPECT_TRUE(link->changed());
  EXPECT_EQ(handler->requestOpenEditor("editor"), vst::kNotImplemented);
  EXPECT_EQ(handler->beginEdit(1), vst::kResultOk);
  EXPECT_EQ(handler->endEdit(1), vst::kResultOk);
  EXPECT_EQ(handler->startGroupEdit(), vst::kResultOk);
  EXPECT_EQ(handler->finishGroupEdit(), vst::kResultOk);

  // Cleared observers are not called again.
  link->clear_observers();
  handler->performEdit(4, 0.5);
  handler->restartComponent(1);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(restarts.size(), 2u);
}

TEST(Link, FullRingKeepsTheFirst1023AndCountsTheRest) {
  Link link;
  for (std::uint32_t i = 0; i < 1024; ++i) link.edit(i, 0.25);
  EXPECT_EQ(link.dropped(), 1u);
  Edit edit;
  std::uint32_t expected = 0;
  while (link.pop(edit)) {
    EXPECT_EQ(edit.id, expected);
    ++expected;
  }
  EXPECT_EQ(expected, 1023u);
  // After draining, the ring takes edits again, wrapping round.
  for (std::uint32_t i = 0; i < 1000; ++i) link.edit(i, 0.5);
  EXPECT_EQ(link.dropped(), 1u);
  int count = 0;
  while (link.pop(edit)) ++count;
  EXPECT_EQ(count, 1000);
}

}  // namespace
}  // namespace korvel::host
