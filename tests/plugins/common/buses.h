// Small helpers for the bus descriptions and the host's messages.
#pragma once

#include "host/vst3/vst3.h"

namespace korvel::plugins {

void fill_bus(vst3::BusInfo& bus, vst3::MediaType type, vst3::BusDirection dir, vst3::int32 channels,
              const char* name, vst3::BusType kind, vst3::uint32 flags);

// The arrangement of a bus of that many audio channels (1 mono, 2 stereo).
vst3::SpeakerArrangement arrangement_of(vst3::int32 channels);

// A new message with that id, made by the host (IHostApplication::createInstance);
// empty when the host cannot make one.
vst3::IPtr<vst3::IMessage> host_message(vst3::IHostApplication* host, const char* id);

// The id of a message as text; empty for a null message or id.
const char* message_id(vst3::IMessage* message);

}  // namespace korvel::plugins
