# hint: Sample-accurate automation with several points in a block broke the audio or left a parameter off its last point. Read every point of each queue (or at least the last), clamp what you read, and keep the processor's value where the last point puts it.
# docs: tests/automation
# A queue of inputParameterChanges may hold several points per block, at any sample offset from 0 to
# numSamples - 1: IParamValueQueue, https://steinbergmedia.github.io/vst3_doc/vstinterfaces/classSteinberg_1_1Vst_1_1IParamValueQueue.html
# and the developer portal's Parameters and Automation page,
# https://steinbergmedia.github.io/vst3_dev_portal/pages/Technical+Documentation/Parameters+Automation/Index.html
# A plug-in with no automatable parameter has nothing a host automates: the scenario is not applicable.
@stress
Feature: Automation
  A host plays automation lanes sample-accurately: several points in one block, on the first and the last sample.

  Scenario: Several points per block on every parameter
    Given the plug-in is loaded
    And it runs at 48000 Hz with 256-sample blocks
    When 2 seconds are rendered with every automatable parameter moved at several points per block with seed 4
    Then no block was refused
    And every sample is a finite number
    And every parameter reads its last automation point, within 0.0001
