# hint: The output was not clean at one of the sample rates or block sizes. Do not assume a rate or a block length; rebuild filters and delay lines when the rate changes.
# docs: tests/rate-and-buffer-sweep
Feature: Rate and buffer sweep
  The plug-in must render cleanly at the sample rates and block sizes hosts use.

  Scenario Outline: It renders cleanly
    Given the plug-in is loaded
    And it runs at <rate> Hz with <block>-sample blocks
    When 2 seconds are rendered with a tone in and a chord held
    Then no block was refused
    And every sample is a finite number
    And the output is louder than -80 dB
    And the output is quieter than 12 dB

    Examples:
      | rate  | block |
      | 44100 | 32    |
      | 44100 | 512   |
      | 48000 | 64    |
      | 48000 | 1024  |
      | 88200 | 256   |
      | 96000 | 32    |
      | 96000 | 512   |
      | 96000 | 1024  |
