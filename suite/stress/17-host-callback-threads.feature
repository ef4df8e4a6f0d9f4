# hint: The plug-in called its host from the audio thread. Hand parameter changes back through the output parameter changes of process, and make restartComponent, performEdit and setDirty calls from the UI thread (a timer of the editor or the controller).
# docs: tests/host-callback-threads
# The component handler and the run loop belong to the UI thread: the Edit Controller Call Sequence,
# https://steinbergmedia.github.io/vst3_dev_portal/pages/Technical+Documentation/Workflow+Diagrams/Edit+Controller+Call+Sequence.html
# and the Get Latency Call Sequence, where restartComponent comes from the controller, never from process.
# A plug-in with no automatable parameter has nothing to sweep: the scenario is not applicable (its
# render with notes held is still watched, and a callback from the audio thread there still fails).
@stress
Feature: Host callback threads
  A host runs its callbacks on the UI thread. One made from the audio thread races the host's own work there.

  Scenario: The plug-in calls its host from outside its process calls
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When 2 seconds are rendered with a tone in and a chord held
    And every automatable parameter is taken to both ends while audio runs
    Then no host callback came from the audio thread
