@tier1
Feature: Outline with a background
  Background:
    Given the plug-in is loaded

  Scenario Outline: Rates
    And it runs at <rate> Hz with <block>-sample blocks
    When 1 second is rendered
    Then every sample is a finite number

    Examples:
      | rate  | block |
      | 44100 | 64    |
      | 96000 | 1024  |
