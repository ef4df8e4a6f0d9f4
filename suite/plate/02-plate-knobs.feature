# hint: Turning a knob on the plate did not move the plug-in's own parameter. Check the control's param id and range.
# docs: tests/plate-knobs
Feature: Plate knobs
  In Korvel, turning a knob on the plate by hand must turn the plug-in's own parameter.

  Scenario: Turning each knob on the plate moves the plug-in
    Given the plug-in is loaded
    And the plate folder is read
    And Korvel is open on a private jam
    And the plug-in is added to the rack
    Then its plate is bound with at least 1 knobs
    When every plate knob is turned by 0.3 towards its far end
    Then every turned parameter has moved by at least 0.1
    And every knob row agrees with the plug-in within 0.001
