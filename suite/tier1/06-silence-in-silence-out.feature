# hint: Sound came out with no input, no note and a stopped transport. Check for a DC offset, a free-running oscillator or noise left on in a fresh instance.
# docs: tests/silence-in-silence-out
Feature: Silence in, silence out
  A fresh instance with nothing going in, no note played and the host's transport stopped must not make sound. A plug-in
  that plays by itself when the transport runs (a sequencer, a song player) is right to do so; with the transport stopped
  it must be silent.

  Scenario: A fresh instance with nothing playing is silent
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    And the transport is stopped
    When 5 seconds of silence are rendered
    Then every sample is a finite number
    And the output is quieter than -90 dB
