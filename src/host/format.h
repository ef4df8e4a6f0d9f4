// What each plug-in format korvel hosts is, as facts every room may read: its names, how a path of
// it is spelled, and what a host can do with its plug-ins. One descriptor per format
// (host/<format>/format.cpp), all of them in one table (format.cpp) in the order reports list them.
// What the host does with a format (loading, finding, checking) is host/hosting.h.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace korvel::host {

// What a host may do with the format's plug-ins.
struct Capabilities {
  bool state_in_pieces = false;   // a host may hand a state over a few bytes a read
  bool state_streams = false;     // a plug-in reads its state from a stream of bytes (in pieces or whole)
  bool controller_apart = false;  // the edit side may be an object of its own, with a state of its own
  bool value_text = false;        // the plug-in gives a text for any value of a parameter
  bool editors = false;           // the plug-in may have an editor korvel opens in a window
  bool plates = false;            // the plate and rack features drive its plug-ins
  bool portal = false;            // the developer portal takes its plug-ins
  // A block hands the plug-in each parameter change with its sample offset, and the plug-in places
  // it; where it is false, a parameter changes only between the plug-in's calls.
  bool offset_changes = false;
  // A change's points are samples of a linear curve from the parameter's last value, so a plug-in may
  // ramp toward a point from the start of its block.
  bool ramped_points = false;
  // The format's documentation asks a plug-in to switch its bypass without a click.
  bool click_free_bypass = false;
  // A control holds one value for a whole call of the plug-in, so the calls' lengths are its control
  // rate: work done once a call (a control smoothed toward its value) follows them while it settles.
  bool call_rate_controls = false;
};

// Where the format's hosts look for installed plug-ins on this system.
struct InstallPlaces {
  // The environment variable that names more folders, separated by ':' ("CLAP_PATH"); empty when
  // the format has none.
  std::string_view variable;
  // The variable's folders are the only ones read when it is set (LV2_PATH); otherwise they are
  // read before `folders`.
  bool variable_alone = false;
  // The folders, in the order hosts read them; "~/" begins one below the home folder ($HOME).
  std::span<const std::string_view> folders;
};

struct Format {
  std::string_view id;         // "vst3": the first half of its target, lower case
  std::string_view target;     // "vst3-linux": what a check names it by
  std::string_view display;    // "VST3": how reports write it
  std::string_view extension;  // ".vst3": how a path of it ends, in any case
  std::string_view noun;       // "a .vst3 bundle": one plug-in of it
  std::string_view plural;     // ".vst3 bundles": what a folder without one has none of
  std::string_view expected;   // "a .vst3 bundle (a folder holding ...)": what check takes, said in full
  // How its plug-ins tell a host their latency changed, in the format's words.
  std::string_view latency_protocol;
  bool folder_only = false;    // a plug-in is always a folder (never one file)
  // A file whose presence makes a folder one plug-in of the format whatever the folder is named
  // ("manifest.ttl": LV2 hosts find a bundle by it, not by its name); empty when the name alone tells.
  std::string_view marker;
  bool bare_name = false;      // reports name a plug-in without the extension ("Gain" for Gain.vst3),
                               // which one format at most does, so that twins stay apart
  // Targets of the format this build knows by name but does not check ("vst3-macos").
  std::span<const std::string_view> other_targets;
  Capabilities can;
  InstallPlaces installed;  // what `check --installed` reads

  // Whether `path`'s last component, trailing slashes aside, ends in the extension (any case) after
  // at least one other character.
  bool names(const std::filesystem::path& path) const;
  // That component without the extension: "Gain.vst3/" gives "Gain". A name of another format is
  // given back whole.
  std::string stem(std::string_view name) const;
};

// Every format this build hosts, in the order its reports list them.
std::span<const Format* const> formats();

// The format whose extension `path` ends in; else, for a folder no format names, the format whose
// marker file it holds; else null.
const Format* format_of(const std::filesystem::path& path);
// The format checked as `target`, or null.
const Format* format_by_target(std::string_view target);
// The format whose id is `id` ("vst3", any case), or null.
const Format* format_by_id(std::string_view id);

// The name reports give the plug-in at `path`: its last component, trailing slashes aside, without
// its format's extension when the format's plug-ins are named bare: "plugins/Gain.vst3/" gives
// "Gain", "Gain.clap" stays "Gain.clap".
std::string short_name(std::string_view path);

// The length of the longest target, for a list that lines up what follows its targets.
std::size_t target_width();

// The targets joined by ", ": "vst3-linux, clap-linux, lv2-linux".
std::string targets_text();

// Each format's `noun`, or its `expected` when `in_full`, the last after " or " and the others
// joined by ", ": "a .vst3 bundle, a .clap plug-in or a .lv2 bundle".
std::string nouns_text(bool in_full = false);

}  // namespace korvel::host
