# hint: The plug-in claims its audio calls are safe on a hard real-time thread, yet its audio thread allocated, took a lock or made a blocking call. Take the allocation, the lock or the call out of run() (a lock-free queue, memory sized at activation), or drop the claim.
# docs: tests/real-time-claim
# LV2: a plug-in with the feature lv2:hardRTCapable says its run() and connect_port() may be called on a
# hard real-time thread: they use no heap memory, call no library function that may block, and access no
# file, device, pipe, socket, IPC or other mechanism that might block the thread:
# http://lv2plug.in/ns/lv2core#hardRTCapable
# VST3 and CLAP make no such claim of a plug-in's own (their hosts ask it of every plug-in), so there the
# scenario is not applicable; the console's realtime line shows what the watch counted in any format.
@claims
Feature: Real-time claim
  A host may run a plug-in that claims hard real-time safety on a thread where a lock or an allocation means a dropout,
  trusting the claim. What the plug-in claims, its audio thread must keep.

  Scenario: The audio thread keeps the plug-in's real-time claim
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When 2 seconds are rendered with a tone in and a chord held
    Then the plug-in kept its real-time claim while audio ran
