# hint: The delay the plug-in applies is not the latency it reports, so a host's delay compensation puts its track out of time with the others. Report exactly the delay of the audio path (lookahead, linear-phase filters, oversampling), and when it changes, tell the host by the format's own protocol before it applies.
# docs: tests/latency
# VST3: IAudioProcessor::getLatencySamples "defines the group delay or the latency of the plug-in", and a
# plug-in whose latency changes "has to inform the host by using IComponentHandler::restartComponent
# (kLatencyChanged)": https://steinbergmedia.github.io/vst3_doc/vstinterfaces/classSteinberg_1_1Vst_1_1IAudioProcessor.html
# the host then re-activates it and reads the latency again, the Get Latency Call Sequence:
# https://steinbergmedia.github.io/vst3_dev_portal/pages/Technical+Documentation/Workflow+Diagrams/Get+Latency+Call+Sequence.html
# CLAP: latency.get returns the plug-in's latency in samples, which may change only while it is deactivated
# (announced with latency.changed while it is being activated) or, when it is active, after a
# request_restart: https://github.com/free-audio/clap/blob/main/include/clap/ext/latency.h
# LV2: a control output with lv2:reportsLatency, or the designation lv2:latency, holds "the plugin latency
# in frames" after each run: http://lv2plug.in/ns/lv2core#reportsLatency
# A plug-in that reports no latency (or has no way to) must add none. An output that does not follow its
# input (an instrument) has no delay to measure, and a plug-in none of whose parameters moves its latency
# has no change to announce: not applicable.
@claims
Feature: Latency
  A host delays every other track by the latency a plug-in reports, so that all of them stay in time. The delay the
  plug-in applies to its input must be what it reports, within a sample, and a change of it must reach the host by
  the format's own protocol before the plug-in delays by the new value.

  Scenario: The latency it reports is the delay it applies
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When a noise burst of 0.1 seconds is rendered through it, then silence
    Then no block was refused
    And every sample is a finite number
    And the delay it applies is the latency it reports, within a sample

  Scenario: A latency a parameter changes is announced and applied
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When every automatable parameter is taken to both ends while its latency is read
    Then every change of its latency was announced, and it delays by the new one within a sample
