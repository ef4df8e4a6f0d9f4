# hint: The plug-in costs more of a block than the budget allows. Profile a block with a chord held; look for allocation, locks or per-sample work that can be done once per block.
# docs: tests/cpu-budget
Feature: CPU budget
  One instance with a chord held must leave a session room for everything else. The cost is reported per block and for
  one note as well as the chord, so a fixed cost on every block and a cost for every voice can be told apart.

  Scenario: A held chord in small blocks stays inside the budget
    Given the plug-in is loaded
    And it runs at 48000 Hz with 64-sample blocks
    When 6 seconds are rendered 3 times with a tone in and a chord held
    Then no block was refused
    And the best run's steady cost was under the CPU budget
    And the best run's 99th-percentile block took under 100 % of its length

  Scenario: A single note is a light load
    Given the plug-in is loaded
    And it runs at 48000 Hz with 64-sample blocks
    And the chord is 60
    When 6 seconds are rendered 3 times with a tone in and a chord held
    Then the best run's steady cost was under 100 % of real time
