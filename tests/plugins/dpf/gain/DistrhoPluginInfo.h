// What DPF needs to know of DpfGain before it builds a format's wrapper around it.
#pragma once

#define DISTRHO_PLUGIN_BRAND "korvel tests"
#define DISTRHO_PLUGIN_NAME "DpfGain"
#define DISTRHO_PLUGIN_URI "urn:korvel-tests:dpfgain"
#define DISTRHO_PLUGIN_CLAP_ID "dev.korvel.tests.dpfgain"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "utility", "stereo"
#define DISTRHO_PLUGIN_BRAND_ID Krvl
#define DISTRHO_PLUGIN_UNIQUE_ID Dgai

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
// DPF offers CLAP hosts its state (clap.state) only when the plug-in keeps states of its own, so
// DpfGain keeps one, its label: without it a CLAP host could keep none of its parameters.
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1
