# hint: The plug-in added into its output buffers, or left some of them unwritten, instead of writing every sample. A host hands over output buffers holding whatever was there before: write every output sample on every block, silence included, and flush subnormal values to zero.
# docs: tests/output-buffers
# A host makes no promise that the output buffers hold zeros: a plug-in that gives silence "has the
# responsibility to clear (set to zero) its output buffers", the silence flags page,
# https://steinbergmedia.github.io/vst3_dev_portal/pages/Technical+Documentation/Change+History/3.0.0/Silence+flags.html
# and CLAP's process call says nothing of what its output buffers hold before the plug-in writes them:
# include/clap/process.h of https://github.com/free-audio/clap
# The rate and the maximum block change only while the plug-in is inactive, and the editor is the
# main thread's: the processing FAQ, https://steinbergmedia.github.io/vst3_dev_portal/pages/FAQ/Processing.html
# Subnormal output samples are no fault of the contract, and no host refuses them, but they cost the
# next plug-in in a chain its time: a warning (@warning:subnormal-output).
@stress
Feature: Output buffers
  A host hands a plug-in output buffers that hold whatever was there before, not zeros; a plug-in must write every
  sample of them. One that adds into its output sounds right in a host that clears its buffers and plays garbage,
  or its last block over and over, in one that does not.

  Scenario Outline: Every output sample is written over what the buffers held
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    And the output buffers hold <pattern> before each block
    When 1 seconds are rendered with a tone in and a chord held
    Then no block was refused
    And every output sample was written over the pattern

    Examples:
      | pattern    |
      | not-finite |
      | huge       |
      | noise      |

  Scenario: After the editor and a new maximum block, every output sample is written
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When the editor is opened and closed 4 times
    And it is set up again at 48000 Hz with 1024-sample blocks at most
    And the output buffers hold not-finite before each block
    And 1 seconds are rendered with a tone in and a chord held
    Then no block was refused
    And every output sample was written over the pattern

  Scenario: The output falls once the input and the notes end
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    And the output buffers hold leftovers before each block
    When 2 seconds are rendered with a tone in and a chord held
    And the render is kept as "sound"
    And 4 seconds of silence are rendered
    Then every sample is a finite number
    And the last second is at least 20 dB quieter than "sound"

  @warning:subnormal-output
  Scenario: Subnormal output samples are counted
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When 2 seconds are rendered with a tone in and a chord held
    And 10 seconds of silence are rendered
    Then every sample is a finite number
    And no output sample is subnormal
