# hint: A saved state did not restore to the same parameters. Check that every parameter is written to the state and read back, and that restore also updates the controller side.
# docs: tests/state-round-trip
Feature: State round-trip
  A project saved and reopened must find the plug-in as it was left.

  Scenario: A saved state restores every parameter
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    And every automatable parameter is set to a random value with seed 7
    When the state is kept
    And the plug-in is ended and loaded again
    And the kept state is restored
    Then every parameter reads the value it had, within 0.0001
