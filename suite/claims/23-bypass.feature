# hint: The plug-in's bypass did not give its input back as it should. Bypassed, pass the input through delayed by the latency you report (a host keeps compensating it), and crossfade between the processed and the bypassed sound over a few milliseconds when the switch moves.
# docs: tests/bypass
# A VST3 plug-in's bypass is its parameter flagged kIsBypass, which a host switches like any other
# parameter change and which the plug-in carries out itself, keeping its latency: ParameterInfo,
# https://steinbergmedia.github.io/vst3_doc/vstinterfaces/structSteinberg_1_1Vst_1_1ParameterInfo.html
# and the processing FAQ's "How does Audio Processing Bypass work?",
# https://steinbergmedia.github.io/vst3_dev_portal/pages/FAQ/Processing.html
# A CLAP plug-in's is its parameter flagged CLAP_PARAM_IS_BYPASS:
# https://github.com/free-audio/clap/blob/main/include/clap/ext/params.h
# An LV2 plug-in's is its control input designated lv2:enabled, which processes above zero and bypasses
# at zero, and whose plug-in "must provide a click-free transition between the enabled and disabled
# (bypassed) states": http://lv2plug.in/ns/lv2core#enabled
# Bypassed, the output must be the input delayed by the reported latency to within -90 dB of the input's
# level. The click bound: from the sample before each switch to 50 ms (and the reported latency) after
# it, the output's change from one sample to the next may rise no more than -40 dB of full scale above
# its largest change elsewhere in the render, for the rig's tone of -12 dBFS at 220 Hz, whose own largest
# change is -43 dBFS.
# VST3's and CLAP's documentation leave the sound of the switch to the plug-in: there a click is a
# warning (@warning:bypass-click); LV2's asks for a click-free transition, so there a click fails.
# A plug-in with no bypass parameter leaves the switch to its host: the scenarios are not applicable.
@claims
Feature: Bypass
  A host's bypass button is the plug-in's own bypass parameter. Bypassed, the plug-in must give its input back as it
  came in, delayed by the latency it reports so that the track stays in time, and switching it while audio plays must
  not click.

  Scenario: Bypassed, the plug-in gives its input back, delayed by its latency
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When its bypass is switched on
    And 0.5 seconds of silence are rendered
    And 1 seconds are rendered with a tone in and a chord held
    Then the output is the input delayed by the reported latency, within -90 dB

  @warning:bypass-click
  Scenario: Switching bypass while audio plays makes no click
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When 1.5 seconds are rendered with a tone in and a chord held, its bypass switched on at 0.5 s and off at 0.8 s
    Then around each switch the output's change from one sample to the next rises no more than -40 dB above its largest elsewhere
