# hint: Something the host did on its UI thread while audio ran broke the audio. Guard what setState, setParamNormalized and the editor share with process: atomics or a lock-free hand-over, never a half-written value.
# docs: tests/threads
# getState/setState, the edit controller's calls and the editor come on the UI thread, in every state up
# to Processing, while process runs on the audio thread: the Audio Processor and Edit Controller Call
# Sequences, https://steinbergmedia.github.io/vst3_dev_portal/pages/Technical+Documentation/Workflow+Diagrams/Index.html
# and the processing FAQ, "Can IComponent::getState()/setState() be called during processing?":
# https://steinbergmedia.github.io/vst3_dev_portal/pages/FAQ/Processing.html
# Every call here is made on the main thread; none on a third thread, which the diagrams do not allow.
@stress
Feature: Threads
  While the audio thread plays, a host's UI thread moves parameters, saves the project and shows the editor.

  Scenario: Edits, saves and the editor while audio runs
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When 5 seconds are rendered on an audio thread while the host edits parameters and saves the state
    Then no block was refused
    And every sample is a finite number
    And the plug-in still renders cleanly
