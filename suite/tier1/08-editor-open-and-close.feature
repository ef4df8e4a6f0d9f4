# hint: Memory grew on every cycle. The usual cause is a timer or a listener that outlives the editor.
# docs: tests/editor-open-and-close
Feature: Editor open and close
  Opening and closing the plug-in's window, as people do all session long, must not leak.

  Scenario: Opening and closing the editor does not leak
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When the editor is opened and closed 80 times
    Then the memory trend was under 0.5 MB per cycle
