# hint: The output was not clean at a sample rate far from 44.1 and 48 kHz. Compute filter coefficients, oversampling and smoothing times from the rate the host sets, check them at 8 kHz and at 384 kHz, and refuse a rate the plug-in cannot run at, in the format's own way, rather than blowing up.
# docs: tests/sample-rates
# VST3: the rate is any the host sets in ProcessSetup, and a plug-in that cannot run at it answers
# setupProcessing or setActive with kResultFalse; it changes only while the plug-in is inactive, the
# processing FAQ: https://steinbergmedia.github.io/vst3_dev_portal/pages/FAQ/Processing.html
# CLAP: activate takes the sample rate and may return false: https://github.com/free-audio/clap/blob/main/include/clap/plugin.h
# LV2: instantiate is given the rate and may return NULL: http://lv2plug.in/ns/lv2core
# A rate refused in those ways is not applicable, with its reason; a render at it must be finite, below
# +24 dB at its peak for the -12 dB tone, and, for an effect, free of a DC offset above -60 dB (an
# instrument's own sound may hold a mean of its own).
@claims
Feature: Sample rates
  Hosts run at rates from 8 kHz (telephone and voice work) to 384 kHz (mastering and oversampled sessions). At each, a
  plug-in must either render cleanly or refuse the rate in its format's own way.

  Scenario Outline: It renders cleanly or refuses the rate
    Given the plug-in is loaded
    And it runs at <rate> Hz with 512-sample blocks, unless it refuses the rate
    When 2 seconds are rendered with a tone in and a chord held
    Then every sample is a finite number
    And the output is quieter than 24 dB
    And the output has no DC offset above -60 dB

    Examples:
      | rate   |
      | 8000   |
      | 11025  |
      | 22050  |
      | 176400 |
      | 192000 |
      | 384000 |
