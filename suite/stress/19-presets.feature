# hint: Loading one of the plug-in's own presets failed, or made it refuse a block or write samples that are not finite numbers. Make each preset set only ports and properties the plug-in has, within their ranges, and keep what run() computes from them finite.
# docs: tests/presets
# An LV2 plug-in's presets are its own: pset:Preset resources of its Turtle, each applying to it with
# lv2:appliesTo and holding port values and state, http://lv2plug.in/ns/ext/presets , which a host
# loads through the state a preset describes, as lilv's lilv_state_new_from_world and lilv_state_restore
# do, from the instantiation threading class, never beside run(): http://lv2plug.in/ns/ext/state
# A VST3 plug-in's preset is its state in a file the host keeps and loads as a state, "the job of the
# host": https://steinbergmedia.github.io/vst3_dev_portal/pages/Technical+Documentation/Presets+Program+Lists/Index.html
# so a plug-in that gives none of its own that korvel loads has nothing to load: the scenario is not
# applicable.
@stress
Feature: Presets
  A user picks a plug-in's own presets one after another while it plays. Each must load, and the plug-in must go on
  sounding cleanly with it.

  Scenario: Every preset loads and renders cleanly
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When each of the plug-in's presets is loaded and rendered for 0.5 seconds
    Then the plug-in still renders cleanly
