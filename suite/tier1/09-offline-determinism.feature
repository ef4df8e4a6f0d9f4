# hint: Two renders of the same project differed. Seed random generators from the project, not the clock, and reset all state when playback starts.
# docs: tests/offline-determinism
Feature: Offline determinism
  Two bounces of the same project must give the same audio.

  Scenario: Two fresh instances render the same audio
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When 4 seconds are rendered with a tone in and a chord held
    And the render is kept as "first"
    And the plug-in is ended and loaded again
    And 4 seconds are rendered with a tone in and a chord held
    Then no block was refused
    And the render differs from "first" by less than -90 dB
