# hint: The plug-in marked an output channel silent or constant that was not, or asked to sleep while it still had sound to give. Mark a channel only when every sample of it in that block is zero (VST3) or equal to its first (CLAP), and answer sleep only once your output is silent and stays so until the input or an event changes.
# docs: tests/silence-flags
# A VST3 host marks each silent input channel in its bus's silenceFlags, and the plug-in marks each of its
# output channels that is silent, every sample zero, which it must then clear: AudioBusBuffers,
# https://steinbergmedia.github.io/vst3_doc/vstinterfaces/structSteinberg_1_1Vst_1_1AudioBusBuffers.html
# and the silence flags page,
# https://steinbergmedia.github.io/vst3_dev_portal/pages/Technical+Documentation/Change+History/3.0.0/Silence+flags.html
# A CLAP buffer's constant_mask says a channel holds one value throughout, and the buffer is filled with it
# all the same: https://github.com/free-audio/clap/blob/main/include/clap/audio-buffer.h
# A CLAP plug-in that answers CLAP_PROCESS_SLEEP needs no more processing until the next event or a
# variation in its input, so a host may stop calling it there:
# https://github.com/free-audio/clap/blob/main/include/clap/process.h
# LV2 has neither marks nor a sleep answer: its scenarios are not applicable there. A mark or a block
# after sleep is held to -90 dB. A plug-in fed silence marked silent that marks no silent output is a note.
@claims
Feature: Silence flags
  A plug-in may tell its host that an output channel is silent or constant, and a CLAP plug-in that it may sleep; a
  host that believes it skips work, so a wrong word drops sound.

  Scenario: Output channels marked silent or constant are so
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When 1 seconds are rendered with a tone in and a chord held, watching each block
    And 2 seconds of silence are rendered, watching each block
    Then every output channel the plug-in marked holds what its mark says, within -90 dB

  Scenario: A plug-in that asks to sleep is silent until its input changes
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When 1 seconds are rendered with a tone in and a chord held, watching each block
    And 2 seconds of silence are rendered, watching each block
    And 1 seconds are rendered with a tone in and a chord held, watching each block
    Then every block after the plug-in asked to sleep is silent, within -90 dB
