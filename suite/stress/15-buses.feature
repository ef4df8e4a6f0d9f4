# hint: The plug-in did not run with a bus arrangement it was offered or chose itself, or broke when a side-chain was switched. Answer setBusArrangements with kResultFalse for what you cannot do and keep your own choice readable by getBusArrangement; size buffers from the arrangement in force, and read an inactive side-chain as silence.
# docs: tests/buses
# A host offers arrangements with setBusArrangements before activation; on a refusal it reads back what
# the plug-in chose with getBusArrangement: the Bus Arrangement Setting Sequence,
# https://steinbergmedia.github.io/vst3_dev_portal/pages/Technical+Documentation/Workflow+Diagrams/Bus+Arrangement+Setting+Sequence.html
# Buses are switched with activateBus while inactive, and the host hands buffers for every bus whatever its
# state: the processing FAQ on side-chains, https://steinbergmedia.github.io/vst3_dev_portal/pages/FAQ/Processing.html
# A plug-in with no audio bus in either direction (a MIDI effect) is offered none by a host: an offer
# is not applicable.
@stress
Feature: Buses
  Hosts offer the arrangement of the track a plug-in sits on, and switch side-chains on and off as sessions change.

  Scenario Outline: It renders with the buses it takes or chooses
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When the plug-in is offered <buses> buses
    And 1 seconds are rendered with a tone in and a chord held
    Then no block was refused
    And every sample is a finite number

    Examples:
      | buses   |
      | mono    |
      | stereo  |
      | default |

  Scenario: Side-chains switched on and off between activations
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When its auxiliary buses are switched on and off between activations
    Then the plug-in still renders cleanly
