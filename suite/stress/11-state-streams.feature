# hint: A saved state was read wrongly from a stream that hands over a few bytes at a time, or a bad state was taken half-way. Loop until every byte asked for has arrived (read may return fewer), check the length and a tag before changing anything, and answer kResultFalse for a state you cannot read.
# docs: tests/state-streams
# IBStream::read may return fewer bytes than asked (numBytesRead says how many), and a host hands over
# whatever its project file holds. getState/setState come on the UI thread while the plug-in is
# initialised or active: https://steinbergmedia.github.io/vst3_dev_portal/pages/Technical+Documentation/Workflow+Diagrams/Audio+Processor+Call+Sequence.html
# and the processing FAQ, "Can IComponent::getState()/setState() be called during processing?":
# https://steinbergmedia.github.io/vst3_dev_portal/pages/FAQ/Processing.html
@stress
Feature: State streams
  A host reads and writes state through streams of its own: a file that arrives a few bytes at a time, a disk that
  fails half-way, a project that holds a cut or a foreign state. The plug-in may refuse a bad state, but it must not
  take it half-way, die or hang.

  Scenario: A state read a few bytes at a time restores every parameter
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    And every automatable parameter is set to a random value with seed 11
    When the state is kept
    And the plug-in is ended and loaded again
    And the kept state is restored
    Then every parameter reads the value it had, within 0.0001
    And the kept state read 1,3,7 bytes at a time restores every parameter, within 0.0001
    And the plug-in still renders cleanly

  Scenario: Bad states are refused whole or taken, never half-way
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    And every automatable parameter is set to a random value with seed 12
    When the state is kept
    And bad states are given to the plug-in with seed 12
    Then the plug-in still renders cleanly
