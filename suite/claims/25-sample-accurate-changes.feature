# hint: A parameter change reached the output before its sample offset, or a block or more after it. Split each block at the offsets of its parameter changes (or ramp from the offset), so that a change lands where the host placed it.
# docs: tests/sample-accurate-changes
# A VST3 host hands each parameter change as a point of an IParamValueQueue at a sample offset inside the
# block: IParamValueQueue,
# https://steinbergmedia.github.io/vst3_doc/vstinterfaces/classSteinberg_1_1Vst_1_1IParamValueQueue.html
# and the developer portal's Parameters and Automation page,
# https://steinbergmedia.github.io/vst3_dev_portal/pages/Technical+Documentation/Parameters+Automation/Index.html
# Its points are samples of a linear approximation of the automation curve, so a VST3 plug-in may ramp
# toward a point from its block's start: there a change heard early counts only when it had made more than
# half of itself a quarter of the way to its sample, against the same change placed at the block's first
# sample, as a change applied at the start of its block does.
# A CLAP host hands it as a CLAP_EVENT_PARAM_VALUE whose header's time is its sample offset in the block:
# https://github.com/free-audio/clap/blob/main/include/clap/events.h
# An LV2 control input changes only between run() calls, which a host splits at each change, so the host
# places it and the scenario is not applicable: connect_port and run in lv2/core/lv2.h,
# http://lv2plug.in/ns/lv2core
# Neither format binds a plug-in to apply a change at its offset, so a change heard early is a warning
# (@warning:early-change) that names the offset; a change held back to the start of a later block fails,
# as automation a block late is heard.
# A change is heard when the output differs from a render without it by more than -120 dB (or four times
# what two renders without it differ by). A change first heard late, but not on a block's first sample,
# is a note: some parameters act only on what comes later.
@claims
Feature: Sample-accurate changes
  A host places each automation point at a sample inside a block. A plug-in that applies it at the start of its block
  moves the change early; one that holds it to a later block moves it late.

  @warning:early-change
  Scenario: A change at a sample inside a block lands at that sample
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When each automatable parameter is moved at sample 300 of block 4, in a render of its own
    Then no change reached the output before its sample, and each began within a block of it
