# hint: A sample was not a finite number, or the cost grew as the sound died away. Guard divisions and logarithms, and flush denormals in feedback paths.
# docs: tests/nan-and-denormal
Feature: NaN and denormal
  Sound followed by a long silence must stay clean, and must not get expensive as the signal dies away.

  Scenario: A long silence after sound stays clean and cheap
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When 2 seconds are rendered with a tone in and a chord held
    And 20 seconds of silence are rendered
    Then every sample is a finite number
    And no block was refused
    And the steady cost was under the CPU budget
