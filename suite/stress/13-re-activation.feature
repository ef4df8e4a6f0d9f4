# hint: After the host set the plug-in up again at another rate and block size, it did not render as a fresh instance does. Rebuild everything that depends on the sample rate or the maximum block in setupProcessing and setActive, every time.
# docs: tests/re-activation
# The rate and the maximum block change only while the plug-in is inactive: setProcessing(false),
# setActive(false), setupProcessing, setActive(true). The processing FAQ, "Can the sample rate change while
# the plug-in is processing?": https://steinbergmedia.github.io/vst3_dev_portal/pages/FAQ/Processing.html
# and the Audio Processor Call Sequence (Setup Done -> Activated -> Processing).
@stress
Feature: Re-activation
  A host that changes the audio device's rate or buffer re-activates the plug-ins it already has; it does not make
  new ones. An effect must then sound as a fresh instance does; an instrument's voices may keep state of their own.

  Scenario: One instance set up again at three rates renders as a fresh one
    Given the plug-in is loaded
    And it is set up again at 44100 Hz with 32-sample blocks at most
    When 1 seconds are rendered with a tone in and a chord held
    Then no block was refused
    And every sample is a finite number
    When it is set up again at 96000 Hz with 1024-sample blocks at most
    And 1 seconds are rendered with a tone in and a chord held
    Then no block was refused
    And every sample is a finite number
    When it is set up again at 48000 Hz with 64-sample blocks at most
    And 2 seconds of silence are rendered
    And 1 seconds are rendered with a tone in and a chord held
    And the render is kept as "re-activated"
    Then no block was refused
    And every sample is a finite number
    When the plug-in is ended and loaded again
    And 2 seconds of silence are rendered
    And 1 seconds are rendered with a tone in and a chord held
    Then an effect's render differs from "re-activated" by less than -90 dB
