// The layout of korvel's CLAP declarations on x86-64, as the C declarations of the format
// imply it (natural alignment, 8-byte pointers), and the ids and numbers that carry over.
// A wrong field order or type fails the build here.
#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "host/clap/clap.h"

namespace korvel::clap {
namespace {

#define KORVEL_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

// base.h
static_assert(sizeof(Version) == 12 && alignof(Version) == 4);
static_assert(sizeof(PluginEntry) == 40);
KORVEL_AT(PluginEntry, init, 16);
KORVEL_AT(PluginEntry, deinit, 24);
KORVEL_AT(PluginEntry, get_factory, 32);
static_assert(sizeof(IStream) == 16 && sizeof(OStream) == 16);
KORVEL_AT(IStream, read, 8);
KORVEL_AT(OStream, write, 8);

// plugin.h
static_assert(sizeof(PluginDescriptor) == 88);
KORVEL_AT(PluginDescriptor, id, 16);
KORVEL_AT(PluginDescriptor, name, 24);
KORVEL_AT(PluginDescriptor, version, 64);
KORVEL_AT(PluginDescriptor, description, 72);
KORVEL_AT(PluginDescriptor, features, 80);
static_assert(sizeof(Host) == 88);
KORVEL_AT(Host, host_data, 16);
KORVEL_AT(Host, name, 24);
KORVEL_AT(Host, version, 48);
KORVEL_AT(Host, get_extension, 56);
KORVEL_AT(Host, request_callback, 80);
static_assert(sizeof(Plugin) == 96);
KORVEL_AT(Plugin, init, 16);
KORVEL_AT(Plugin, activate, 32);
KORVEL_AT(Plugin, start_processing, 48);
KORVEL_AT(Plugin, reset, 64);
KORVEL_AT(Plugin, process, 72);
KORVEL_AT(Plugin, get_extension, 80);
KORVEL_AT(Plugin, on_main_thread, 88);
static_assert(sizeof(PluginFactory) == 24);
KORVEL_AT(PluginFactory, create_plugin, 16);

// process.h
static_assert(sizeof(AudioBuffer) == 32);
KORVEL_AT(AudioBuffer, data64, 8);
KORVEL_AT(AudioBuffer, channel_count, 16);
KORVEL_AT(AudioBuffer, latency, 20);
KORVEL_AT(AudioBuffer, constant_mask, 24);
static_assert(sizeof(EventHeader) == 16 && alignof(EventHeader) == 4);
KORVEL_AT(EventHeader, time, 4);
KORVEL_AT(EventHeader, space_id, 8);
KORVEL_AT(EventHeader, type, 10);
KORVEL_AT(EventHeader, flags, 12);
static_assert(sizeof(EventNote) == 40);
KORVEL_AT(EventNote, note_id, 16);
KORVEL_AT(EventNote, port_index, 20);
KORVEL_AT(EventNote, channel, 22);
KORVEL_AT(EventNote, key, 24);
KORVEL_AT(EventNote, velocity, 32);
static_assert(sizeof(EventNoteExpression) == 40);
KORVEL_AT(EventNoteExpression, note_id, 20);
KORVEL_AT(EventNoteExpression, value, 32);
static_assert(sizeof(EventParamValue) == 56);
KORVEL_AT(EventParamValue, param_id, 16);
KORVEL_AT(EventParamValue, cookie, 24);
KORVEL_AT(EventParamValue, note_id, 32);
KORVEL_AT(EventParamValue, port_index, 36);
KORVEL_AT(EventParamValue, channel, 38);
KORVEL_AT(EventParamValue, key, 40);
KORVEL_AT(EventParamValue, value, 48);
static_assert(sizeof(EventParamMod) == 56);
KORVEL_AT(EventParamMod, amount, 48);
static_assert(sizeof(EventParamGesture) == 20);
static_assert(sizeof(EventTransport) == 104);
KORVEL_AT(EventTransport, flags, 16);
KORVEL_AT(EventTransport, song_pos_beats, 24);
KORVEL_AT(EventTransport, tempo, 40);
KORVEL_AT(EventTransport, loop_start_beats, 56);
KORVEL_AT(EventTransport, bar_start, 88);
KORVEL_AT(EventTransport, bar_number, 96);
KORVEL_AT(EventTransport, tsig_num, 100);
KORVEL_AT(EventTransport, tsig_denom, 102);
static_assert(sizeof(EventMidi) == 24);
KORVEL_AT(EventMidi, port_index, 16);
KORVEL_AT(EventMidi, data, 18);
static_assert(sizeof(EventMidiSysex) == 40);
KORVEL_AT(EventMidiSysex, buffer, 24);
KORVEL_AT(EventMidiSysex, size, 32);
static_assert(sizeof(EventMidi2) == 36);
KORVEL_AT(EventMidi2, data, 20);
static_assert(sizeof(InputEvents) == 24 && sizeof(OutputEvents) == 16);
static_assert(sizeof(Process) == 64);
KORVEL_AT(Process, frames_count, 8);
KORVEL_AT(Process, transport, 16);
KORVEL_AT(Process, audio_inputs, 24);
KORVEL_AT(Process, audio_outputs, 32);
KORVEL_AT(Process, audio_inputs_count, 40);
KORVEL_AT(Process, audio_outputs_count, 44);
KORVEL_AT(Process, in_events, 48);
KORVEL_AT(Process, out_events, 56);

// extensions.h
static_assert(sizeof(ParamInfo) == 1320);
KORVEL_AT(ParamInfo, flags, 4);
KORVEL_AT(ParamInfo, cookie, 8);
KORVEL_AT(ParamInfo, name, 16);
KORVEL_AT(ParamInfo, module, 272);
KORVEL_AT(ParamInfo, min_value, 1296);
KORVEL_AT(ParamInfo, max_value, 1304);
KORVEL_AT(ParamInfo, default_value, 1312);
static_assert(sizeof(PluginParams) == 48 && sizeof(HostParams) == 24);
KORVEL_AT(PluginParams, flush, 40);
static_assert(sizeof(AudioPortInfo) == 288);
KORVEL_AT(AudioPortInfo, name, 4);
KORVEL_AT(AudioPortInfo, flags, 260);
KORVEL_AT(AudioPortInfo, channel_count, 264);
KORVEL_AT(AudioPortInfo, port_type, 272);
KORVEL_AT(AudioPortInfo, in_place_pair, 280);
static_assert(sizeof(NotePortInfo) == 268);
KORVEL_AT(NotePortInfo, preferred_dialect, 8);
KORVEL_AT(NotePortInfo, name, 12);
static_assert(sizeof(Window) == 16);
KORVEL_AT(Window, x11, 8);
static_assert(sizeof(GuiResizeHints) == 12);
KORVEL_AT(GuiResizeHints, aspect_ratio_width, 4);
static_assert(sizeof(PluginGui) == 15 * 8 && sizeof(HostGui) == 5 * 8);
KORVEL_AT(PluginGui, set_parent, 80);
KORVEL_AT(PluginGui, show, 104);
KORVEL_AT(PluginGui, hide, 112);
static_assert(sizeof(HostLog) == 8 && sizeof(HostThreadCheck) == 16);
static_assert(sizeof(PluginState) == 16 && sizeof(HostState) == 8);
static_assert(sizeof(PluginLatency) == 8 && sizeof(HostLatency) == 8);
static_assert(sizeof(PluginTail) == 8 && sizeof(HostTail) == 8);
static_assert(sizeof(PluginAudioPorts) == 16 && sizeof(HostAudioPorts) == 16);
static_assert(sizeof(PluginNotePorts) == 16 && sizeof(HostNotePorts) == 16);
static_assert(sizeof(PluginTimerSupport) == 8 && sizeof(HostTimerSupport) == 16);
static_assert(sizeof(PluginPosixFdSupport) == 8 && sizeof(HostPosixFdSupport) == 24);
static_assert(sizeof(PluginRender) == 16);

#undef KORVEL_AT

TEST(ClapAbi, IdsAndNumbersAreTheFormats) {
    const std::pair<const char*, std::string_view> ids[] = {
        {kPluginFactoryId, "clap.plugin-factory"},
        {kEntrySymbol, "clap_entry"},
        {kExtLog, "clap.log"},
        {kExtThreadCheck, "clap.thread-check"},
        {kExtParams, "clap.params"},
        {kExtState, "clap.state"},
        {kExtLatency, "clap.latency"},
        {kExtTail, "clap.tail"},
        {kExtAudioPorts, "clap.audio-ports"},
        {kExtNotePorts, "clap.note-ports"},
        {kExtGui, "clap.gui"},
        {kExtTimerSupport, "clap.timer-support"},
        {kExtPosixFdSupport, "clap.posix-fd-support"},
        {kExtRender, "clap.render"},
        {kWindowApiX11, "x11"},
        {kPortStereo, "stereo"},
        {kFeatureInstrument, "instrument"},
        {kFeatureAudioEffect, "audio-effect"},
    };
    for (const auto& [declared, published] : ids) EXPECT_EQ(declared, published);

    EXPECT_EQ(kEventParamValue, 5);
    EXPECT_EQ(kEventMidiSysex, 11);
    EXPECT_EQ(kParamIsAutomatable, 1u << 5);
    EXPECT_EQ(kParamIsEnum, 1u << 16);
    EXPECT_EQ(kInvalidId, 0xFFFFFFFFu);
    EXPECT_EQ(kNameSize, 256u);
    EXPECT_EQ(kPathSize, 1024u);
    EXPECT_EQ(kBeatTimeFactor, 2147483648);
}

TEST(ClapAbi, VersionsOfOneAreHosted) {
    struct Case {
        Version version;
        bool hosted;
    };
    const Case cases[] = {
        {{0, 0, 0}, false}, {{0, 16, 0}, false}, {{0, 99, 99}, false}, {{1, 0, 0}, true},
        {kVersion, true},   {{1, 99, 0}, true},  {{2, 0, 0}, false}, {{3, 1, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_compatible(c.version), c.hosted)
            << c.version.major << "." << c.version.minor << "." << c.version.revision;
    }
    EXPECT_TRUE(is_compatible(kVersion));
}

}  // namespace
}  // namespace korvel::clap
