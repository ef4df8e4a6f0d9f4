# hint: A parameter value made the plug-in misbehave while audio ran. Clamp every parameter on input, and check divisions and filters at the ends of the range.
# docs: tests/parameter-fuzz
Feature: Parameter fuzz
  Every parameter a host may automate must survive its whole range while audio runs.

  Scenario: Every parameter survives both ends of its range
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When every automatable parameter is taken to both ends while audio runs
    Then no block was refused
    And every sample is a finite number
    And the output is quieter than 12 dB
