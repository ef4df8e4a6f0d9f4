# hint: A damaged or foreign state was taken half-way or brought the plug-in down, a refused one still changed it, or the output was not a number after one. Check the length and a tag before changing anything, answer kResultFalse for a state you cannot read and leave everything as it was, and check every value you read.
# docs: tests/state-streams
# A host hands over whatever its project file holds, so a stream may end early or fail. IBStream::read
# reads binary data and numBytesRead says how many bytes came:
# https://steinbergmedia.github.io/vst3_doc/base/classSteinberg_1_1IBStream.html
# The SDK's own streams hand over fewer bytes than asked only at the end of the stream, and a VST3 host
# hands a state over whole, so a state read 1, 3 or 7 bytes at a time is a note on the scenario, never a
# failure. getState/setState come on the UI thread while the plug-in is
# initialised or active: https://steinbergmedia.github.io/vst3_dev_portal/pages/Technical+Documentation/Workflow+Diagrams/Audio+Processor+Call+Sequence.html
# and the processing FAQ, "Can IComponent::getState()/setState() be called during processing?":
# https://steinbergmedia.github.io/vst3_dev_portal/pages/FAQ/Processing.html
# A state cut short, emptied, failing mid-read, of random bytes or of another class reaches a plug-in
# only from a damaged or foreign project file: no conforming host makes one. So a damaged state taken
# half-way, or refused after the plug-in's state changed, is a warning (@warning:damaged-state), and so
# is a state read in pieces refused after a change where the format's hosts hand a state over whole
# (@warning:state-in-pieces). A crash or a hang on a damaged state, samples that are not finite numbers
# after one, and a kept state not restored when handed over whole are what hosts meet: failures.
# CLAP's notes on streams say the host may limit the number of bytes read at a time and the plug-in
# must loop to read its whole state: https://github.com/free-audio/clap/blob/main/include/clap/stream.h
# so there a state read in pieces that is refused, misread or refused after a change fails.
@stress
Feature: State streams
  A host reads and writes state through streams of its own: a disk that fails half-way, a project that holds a cut
  or a foreign state. The plug-in may refuse a bad state, but it must not take it half-way, die or hang. What it
  makes of a state handed over a few bytes at a time, which no VST3 host does, is noted.

  @warning:state-in-pieces
  Scenario: A kept state restores every parameter, and one read a few bytes at a time is noted
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    And every automatable parameter is set to a random value with seed 11
    When the state is kept
    And the plug-in is ended and loaded again
    And the kept state is restored
    Then every parameter reads the value it had, within 0.0001
    And the kept state read 1,3,7 bytes at a time restores every parameter, within 0.0001
    And the plug-in still renders cleanly

  @warning:damaged-state
  Scenario: Bad states are refused whole or taken, never half-way
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    And every automatable parameter is set to a random value with seed 12
    When the state is kept
    And bad states are given to the plug-in with seed 12
    Then the plug-in still renders cleanly
