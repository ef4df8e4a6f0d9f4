# hint: A reopened jam did not keep the plate's knobs where they were left. Check that the plug-in's state includes every parameter the plate controls.
# docs: tests/plate-reopen
Feature: Plate reopen
  A jam left and opened again must find the plate's knobs where they were left.

  Scenario: A jam opened again keeps the knobs where they were left
    Given the plug-in is loaded
    And the plate folder is read
    And Korvel is open on a private jam
    And the plug-in is added to the rack
    When every plate knob is turned by 0.3 towards its far end
    And the jam is left and opened again
    Then every turned parameter reads the value it had, within 0.001
