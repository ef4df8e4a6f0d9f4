# hint: The output went wrong, or the plug-in died, when blocks were shorter than the maximum or carried no samples. Process exactly numSamples samples, never assume the maximum, and read parameter changes from a call with no samples.
# docs: tests/block-sizes
# numSamples may be any count up to maxSamplesPerBlock in each call, and a host may call process with no
# samples to hand over parameter changes: the processing FAQ, "Can the maximum sample block size change
# while the plug-in is processing?" and "Can the host call the process function without Audio buffers?":
# https://steinbergmedia.github.io/vst3_dev_portal/pages/FAQ/Processing.html
# An LV2 control port's value is "fixed and valid for the duration of the call to run(). Thus the
# control rate is determined by the block size, which is controlled by the host (and not necessarily
# constant)": lv2core's documentation, https://lv2plug.in/ns/lv2core
# So a plug-in that smooths its controls once a run() call renders blocks of other lengths otherwise
# until they settle, which no LV2 host avoids: a difference that ends in the render's first half, with
# blocks of random length all through it, is a warning there (@warning:settling-controls). One that
# lasts, or a sample that is not finite, fails; in VST3 and CLAP, whose changes come with their
# offsets, any difference fails.
@stress
Feature: Block sizes
  Hosts hand over blocks shorter than the maximum whenever automation, a loop point or a tempo change falls inside
  one, and flush parameter changes with calls that carry no samples at all.

  Scenario: Blocks of random length and flush calls in one activation
    Given the plug-in is loaded
    And it runs at 48000 Hz with 1024-sample blocks
    When 4 seconds are rendered in blocks of random length with seed 5
    Then no block was refused
    And every sample is a finite number
    And the plug-in still renders cleanly

  @warning:settling-controls
  Scenario: An effect sounds the same in any block length
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When 2 seconds are rendered with a tone in and a chord held
    And the render is kept as "fixed"
    And the plug-in is ended and loaded again
    And 2 seconds are rendered in blocks of random length with seed 9
    Then no block was refused
    And an effect's render differs from "fixed" by less than -90 dB
