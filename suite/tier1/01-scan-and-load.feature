# hint: The class could not be found, made, or made to render in time. Check that the bundle's moduleinfo and binary match, that the factory returns the class, and that creating an instance does not do slow work such as reading files.
# docs: tests/scan-and-load
Feature: Scan and load
  A host must be able to find the plug-in's class, make an instance quickly and get audio through it.

  Scenario: The bundle loads and gives an instance
    Given the plug-in is loaded
    Then it loaded in under 5 seconds

  Scenario: Audio goes through it
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When 2 seconds are rendered with a tone in and a chord held
    Then no block was refused
    And every sample is a finite number
    And the output is louder than -80 dB
