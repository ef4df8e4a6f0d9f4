#include "common/buses.h"

#include <cstring>

#include "common/params.h"

namespace korvel::plugins {

namespace v = korvel::vst3;

void fill_bus(v::BusInfo& bus, v::MediaType type, v::BusDirection dir, v::int32 channels, const char* name,
              v::BusType kind, v::uint32 flags) {
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = type;
    bus.direction = dir;
    bus.channelCount = channels;
    put_text(bus.name, name);
    bus.busType = kind;
    bus.flags = flags;
}

v::SpeakerArrangement arrangement_of(v::int32 channels) {
    if (channels == 1) return v::kArrMono;
    if (channels == 2) return v::kArrStereo;
    return v::kArrEmpty;
}

v::IPtr<v::IMessage> host_message(v::IHostApplication* host, const char* id) {
    if (host == nullptr) return {};
    v::TUID cid;
    v::TUID iid;
    std::memcpy(cid, v::IMessage::iid.bytes, 16);
    std::memcpy(iid, v::IMessage::iid.bytes, 16);
    void* made = nullptr;
    if (host->createInstance(cid, iid, &made) != v::kResultOk || made == nullptr) return {};
    auto message = v::IPtr<v::IMessage>::adopt(static_cast<v::IMessage*>(made));
    message->setMessageID(id);
    return message;
}

const char* message_id(v::IMessage* message) {
    if (message == nullptr) return "";
    const char* id = message->getMessageID();
    return id == nullptr ? "" : id;
}

}  // namespace korvel::plugins
