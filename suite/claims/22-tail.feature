# hint: The output rang on past the tail the plug-in reports, so a host that stops processing it once the tail is over cuts the sound off. Report the longest the output can ring on after the input stops (a reverb's decay, a delay's feedback, a voice's release), or kNoTail only when it stops at once.
# docs: tests/tail
# VST3: IAudioProcessor::getTailSamples gives the tail in samples, which a host may use "for offline
# processing, process optimization and downmix (avoiding signal cut (clicks))"; it "should return kNoTail
# when no tail, x * sampleRate when x Sec tail, kInfiniteTail when infinite tail":
# https://steinbergmedia.github.io/vst3_doc/vstinterfaces/classSteinberg_1_1Vst_1_1IAudioProcessor.html
# CLAP: tail.get returns the tail length in samples, and "any value greater or equal to INT32_MAX implies
# infinite tail": https://github.com/free-audio/clap/blob/main/include/clap/ext/tail.h
# A CLAP plug-in without the tail extension makes no claim (its host goes by what process answers), and
# LV2 has no tail to report: not applicable, as an infinite tail is. The output must be silent within the
# reported tail and latency of the input's end, and one block; a tail ten times longer than the sound and a
# second more makes a host process silence for nothing: a warning (@warning:long-tail).
@claims
@warning:long-tail
Feature: Tail
  A host may stop calling a plug-in once its input has stopped and its reported tail is over. When the output rings on
  past the tail it reports, reverbs and delays are cut off; a plug-in that reports no tail must be silent within a
  block of the input's end.

  Scenario: The sound dies away within the tail it reports
    Given the plug-in is loaded
    And it runs at 48000 Hz with 512-sample blocks
    When a noise burst of 0.5 seconds is rendered through it with a chord held, then silence
    Then no block was refused
    And every sample is a finite number
    And the output falls below -90 dB within the tail it reports
