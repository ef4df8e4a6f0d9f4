// The CLAP extensions korvel serves as a host and uses of a plug-in. Each is found by its id
// through `Host::get_extension` or `Plugin::get_extension`.
#pragma once

#include "host/clap/plugin.h"

namespace korvel::clap {

// ---- clap.log -----------------------------------------------------------------------------

inline constexpr const char* kExtLog = "clap.log";

using LogSeverity = int32_t;
inline constexpr LogSeverity kLogDebug = 0;
inline constexpr LogSeverity kLogInfo = 1;
inline constexpr LogSeverity kLogWarning = 2;
inline constexpr LogSeverity kLogError = 3;
inline constexpr LogSeverity kLogFatal = 4;
inline constexpr LogSeverity kLogHostMisbehaving = 5;
inline constexpr LogSeverity kLogPluginMisbehaving = 6;

struct HostLog {
    void (*log)(const Host* host, LogSeverity severity, const char* message);  // [thread-safe]
};

// ---- clap.thread-check ------------------------------------------------------------------------

inline constexpr const char* kExtThreadCheck = "clap.thread-check";

struct HostThreadCheck {
    bool (*is_main_thread)(const Host* host);   // [thread-safe]
    bool (*is_audio_thread)(const Host* host);  // [thread-safe]
};

// ---- clap.params -----------------------------------------------------------------------------

inline constexpr const char* kExtParams = "clap.params";

enum ParamInfoFlags : uint32_t {
    kParamIsStepped = 1u << 0,  // whole values only (a cast, which truncates)
    kParamIsPeriodic = 1u << 1,
    kParamIsHidden = 1u << 2,
    kParamIsReadonly = 1u << 3,
    kParamIsBypass = 1u << 4,  // stepped, 0 off and 1 on
    kParamIsAutomatable = 1u << 5,
    kParamIsAutomatablePerNoteId = 1u << 6,
    kParamIsAutomatablePerKey = 1u << 7,
    kParamIsAutomatablePerChannel = 1u << 8,
    kParamIsAutomatablePerPort = 1u << 9,
    kParamIsModulatable = 1u << 10,
    kParamIsModulatablePerNoteId = 1u << 11,
    kParamIsModulatablePerKey = 1u << 12,
    kParamIsModulatablePerChannel = 1u << 13,
    kParamIsModulatablePerPort = 1u << 14,
    kParamRequiresProcess = 1u << 15,
    kParamIsEnum = 1u << 16,  // stepped too; every value from min to max has a text
};

struct ParamInfo {
    Id id;  // stable
    uint32_t flags;  // ParamInfoFlags
    void* cookie;  // the plug-in's, handed back in events
    char name[kNameSize];
    char module[kPathSize];  // "/"-separated
    double min_value;  // finite
    double max_value;  // finite
    double default_value;  // within min..max
};

struct PluginParams {
    uint32_t (*count)(const Plugin* plugin);  // [main-thread]
    bool (*get_info)(const Plugin* plugin, uint32_t param_index, ParamInfo* info);  // [main-thread]
    bool (*get_value)(const Plugin* plugin, Id param_id, double* value);  // [main-thread]
    // Writes a zero-terminated UTF-8 text of the value into the buffer.
    bool (*value_to_text)(const Plugin* plugin, Id param_id, double value, char* buffer,
                          uint32_t capacity);  // [main-thread]
    bool (*text_to_value)(const Plugin* plugin, Id param_id, const char* text,
                          double* value);  // [main-thread]
    // Parameter changes without audio; never at the same time as process.
    void (*flush)(const Plugin* plugin, const InputEvents* in,
                  const OutputEvents* out);  // [active ? audio-thread : main-thread]
};

enum ParamRescanFlags : uint32_t {
    kParamRescanValues = 1u << 0,
    kParamRescanText = 1u << 1,
    kParamRescanInfo = 1u << 2,
    kParamRescanAll = 1u << 3,  // only while deactivated
};

enum ParamClearFlags : uint32_t {
    kParamClearAll = 1u << 0,
    kParamClearAutomations = 1u << 1,
    kParamClearModulations = 1u << 2,
};

struct HostParams {
    void (*rescan)(const Host* host, uint32_t flags);  // [main-thread]
    void (*clear)(const Host* host, Id param_id, uint32_t flags);  // [main-thread]
    // Asks for a process or a flush call.
    void (*request_flush)(const Host* host);  // [thread-safe & !audio-thread]
};

// ---- clap.state ------------------------------------------------------------------------------

inline constexpr const char* kExtState = "clap.state";

struct PluginState {
    bool (*save)(const Plugin* plugin, const OStream* stream);  // [main-thread]
    bool (*load)(const Plugin* plugin, const IStream* stream);  // [main-thread]
};

struct HostState {
    void (*mark_dirty)(const Host* host);  // [main-thread]
};

// ---- clap.latency ----------------------------------------------------------------------------

inline constexpr const char* kExtLatency = "clap.latency";

struct PluginLatency {
    uint32_t (*get)(const Plugin* plugin);  // [main-thread & (being-activated | active)]
};

struct HostLatency {
    // 1.0.0 to 1.2.1: [main-thread], the latency changing only while deactivated (a request_restart
    // while active); from 1.2.2 only while the plug-in is being activated (rules.h).
    void (*changed)(const Host* host);  // [main-thread & being-activated]
};

// ---- clap.tail -------------------------------------------------------------------------------

inline constexpr const char* kExtTail = "clap.tail";

struct PluginTail {
    // Samples; INT32_MAX or more is an endless tail.
    uint32_t (*get)(const Plugin* plugin);  // [main-thread, audio-thread]
};

struct HostTail {
    void (*changed)(const Host* host);  // [audio-thread]
};

// ---- clap.audio-ports --------------------------------------------------------------------------

inline constexpr const char* kExtAudioPorts = "clap.audio-ports";
inline constexpr const char* kPortMono = "mono";
inline constexpr const char* kPortStereo = "stereo";

enum AudioPortFlags : uint32_t {
    kAudioPortIsMain = 1u << 0,  // at most one each way, at index 0
    kAudioPortSupports64Bits = 1u << 1,
    kAudioPortPrefers64Bits = 1u << 2,
    kAudioPortRequiresCommonSampleSize = 1u << 3,
};

struct AudioPortInfo {
    Id id;  // stable; input and output ids may overlap
    char name[kNameSize];
    uint32_t flags;  // AudioPortFlags
    uint32_t channel_count;
    const char* port_type;  // kPortMono, kPortStereo, another, or null/empty for unspecified
    Id in_place_pair;  // the port that may share this one's buffer, or kInvalidId
};

struct PluginAudioPorts {
    uint32_t (*count)(const Plugin* plugin, bool is_input);  // [main-thread]
    bool (*get)(const Plugin* plugin, uint32_t index, bool is_input,
                AudioPortInfo* info);  // [main-thread]
};

enum AudioPortsRescanFlags : uint32_t {
    kAudioPortsRescanNames = 1u << 0,
    kAudioPortsRescanFlags = 1u << 1,         // !active
    kAudioPortsRescanChannelCount = 1u << 2,  // !active
    kAudioPortsRescanPortType = 1u << 3,      // !active
    kAudioPortsRescanInPlacePair = 1u << 4,   // !active
    kAudioPortsRescanList = 1u << 5,          // !active
};

struct HostAudioPorts {
    bool (*is_rescan_flag_supported)(const Host* host, uint32_t flag);  // [main-thread]
    void (*rescan)(const Host* host, uint32_t flags);  // [main-thread]
};

// ---- clap.note-ports ---------------------------------------------------------------------------

inline constexpr const char* kExtNotePorts = "clap.note-ports";

enum NoteDialect : uint32_t {
    kNoteDialectClap = 1u << 0,     // EventNote and EventNoteExpression
    kNoteDialectMidi = 1u << 1,     // EventMidi
    kNoteDialectMidiMpe = 1u << 2,  // EventMidi with polyphonic expression
    kNoteDialectMidi2 = 1u << 3,    // EventMidi2
};

struct NotePortInfo {
    Id id;
    uint32_t supported_dialects;  // NoteDialect bits
    uint32_t preferred_dialect;   // one NoteDialect
    char name[kNameSize];
};

struct PluginNotePorts {
    uint32_t (*count)(const Plugin* plugin, bool is_input);  // [main-thread]
    bool (*get)(const Plugin* plugin, uint32_t index, bool is_input,
                NotePortInfo* info);  // [main-thread]
};

enum NotePortsRescanFlags : uint32_t {
    kNotePortsRescanAll = 1u << 0,  // !active
    kNotePortsRescanNames = 1u << 1,
};

struct HostNotePorts {
    uint32_t (*supported_dialects)(const Host* host);  // [main-thread]
    void (*rescan)(const Host* host, uint32_t flags);  // [main-thread]
};

// ---- clap.gui --------------------------------------------------------------------------------

inline constexpr const char* kExtGui = "clap.gui";
inline constexpr const char* kWindowApiX11 = "x11";  // physical pixels, embedded by XEmbed
inline constexpr const char* kWindowApiWin32 = "win32";
inline constexpr const char* kWindowApiCocoa = "cocoa";
inline constexpr const char* kWindowApiWayland = "wayland";  // floating only

using XWindow = unsigned long;

struct Window {
    const char* api;  // one of the kWindowApi texts
    union {
        void* cocoa;
        XWindow x11;
        void* win32;
        void* ptr;
    };
};

struct GuiResizeHints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

// An embedded editor is shown by: is_api_supported, create, set_scale, can_resize,
// get_size (or set_size), set_parent, show; then hide/show; destroy at the end.
struct PluginGui {
    bool (*is_api_supported)(const Plugin* plugin, const char* api, bool is_floating);  // [main-thread]
    bool (*get_preferred_api)(const Plugin* plugin, const char** api,
                              bool* is_floating);  // [main-thread]
    bool (*create)(const Plugin* plugin, const char* api, bool is_floating);  // [main-thread]
    void (*destroy)(const Plugin* plugin);  // [main-thread]
    bool (*set_scale)(const Plugin* plugin, double scale);  // [main-thread]
    bool (*get_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);  // [main-thread]
    bool (*can_resize)(const Plugin* plugin);  // [main-thread & !floating]
    bool (*get_resize_hints)(const Plugin* plugin, GuiResizeHints* hints);  // [main-thread & !floating]
    bool (*adjust_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);  // [main-thread & !floating]
    bool (*set_size)(const Plugin* plugin, uint32_t width, uint32_t height);  // [main-thread & !floating]
    bool (*set_parent)(const Plugin* plugin, const Window* window);  // [main-thread & !floating]
    bool (*set_transient)(const Plugin* plugin, const Window* window);  // [main-thread & floating]
    void (*suggest_title)(const Plugin* plugin, const char* title);  // [main-thread & floating]
    bool (*show)(const Plugin* plugin);  // [main-thread]
    bool (*hide)(const Plugin* plugin);  // [main-thread]
};

struct HostGui {
    void (*resize_hints_changed)(const Host* host);  // [thread-safe & !floating]
    // True: the size is taken (the host need not call set_size).
    bool (*request_resize)(const Host* host, uint32_t width, uint32_t height);  // [thread-safe & !floating]
    bool (*request_show)(const Host* host);  // [thread-safe]
    bool (*request_hide)(const Host* host);  // [thread-safe]
    // The floating window was closed; was_destroyed asks for the plug-in's destroy.
    void (*closed)(const Host* host, bool was_destroyed);  // [thread-safe]
};

// ---- clap.timer-support --------------------------------------------------------------------------

inline constexpr const char* kExtTimerSupport = "clap.timer-support";

struct PluginTimerSupport {
    void (*on_timer)(const Plugin* plugin, Id timer_id);  // [main-thread]
};

struct HostTimerSupport {
    // A periodic timer; the host may lengthen a short period (30 Hz should be allowed).
    bool (*register_timer)(const Host* host, uint32_t period_ms, Id* timer_id);  // [main-thread]
    bool (*unregister_timer)(const Host* host, Id timer_id);  // [main-thread]
};

// ---- clap.posix-fd-support ---------------------------------------------------------------------

inline constexpr const char* kExtPosixFdSupport = "clap.posix-fd-support";

enum PosixFdFlags : uint32_t {
    kPosixFdRead = 1u << 0,
    kPosixFdWrite = 1u << 1,
    kPosixFdError = 1u << 2,
};

struct PluginPosixFdSupport {
    // Level-triggered: a writable descriptor keeps calling until its flags change.
    void (*on_fd)(const Plugin* plugin, int fd, uint32_t flags);  // [main-thread]
};

struct HostPosixFdSupport {
    bool (*register_fd)(const Host* host, int fd, uint32_t flags);  // [main-thread]
    bool (*modify_fd)(const Host* host, int fd, uint32_t flags);  // [main-thread]
    bool (*unregister_fd)(const Host* host, int fd);  // [main-thread]
};

// ---- clap.render -------------------------------------------------------------------------------

inline constexpr const char* kExtRender = "clap.render";

using RenderMode = int32_t;
inline constexpr RenderMode kRenderRealtime = 0;
inline constexpr RenderMode kRenderOffline = 1;

struct PluginRender {
    bool (*has_hard_realtime_requirement)(const Plugin* plugin);  // [main-thread]
    bool (*set)(const Plugin* plugin, RenderMode mode);  // [main-thread]
};

}  // namespace korvel::clap
