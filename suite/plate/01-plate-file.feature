# hint: The plate description is not valid, or a control points at a parameter the plug-in does not have. Check each control's param id against the plug-in's parameter list.
# docs: tests/plate-file
Feature: Plate file
  A plate must follow the plate format, and every control on it must reach a parameter the plug-in really has.

  Scenario: Every control on the plate reaches a parameter of the plug-in
    Given the plug-in is loaded
    When the plate folder is read
    Then the plate passes the plate check
    And every plate control maps to a parameter of the plug-in
