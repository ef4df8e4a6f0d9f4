// What DPF needs to know of DpfPan before it builds a format's wrapper around it.
#pragma once

#define DISTRHO_PLUGIN_BRAND "korvel tests"
#define DISTRHO_PLUGIN_NAME "DpfPan"
#define DISTRHO_PLUGIN_URI "urn:korvel-tests:dpfpan"
#define DISTRHO_PLUGIN_CLAP_ID "dev.korvel.tests.dpfpan"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "utility", "stereo"
#define DISTRHO_PLUGIN_BRAND_ID Krvl
#define DISTRHO_PLUGIN_UNIQUE_ID Dpan

// An editor drawn by DGL's Cairo variant, embedded in the host's window. Its size is its own
// (pan_ui.cpp): with no default size here, DPF answers a host that asks for the size before the
// editor is embedded by making one to measure and ending it again.
#define DISTRHO_PLUGIN_HAS_UI 1
#define DISTRHO_UI_USE_CAIRO 1

#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
// As DpfGain: DPF offers CLAP hosts clap.state only to a plug-in that keeps a state of its own.
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1
