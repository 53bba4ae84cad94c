// ConsoleProcessorSet: the console's processor set in the running program.
//
// The program mixes in software and has no mixing console of its own, so its audio
// processor drives no hardware (every hardware operation does nothing); it only gives
// every track channel a matrix input, so that the strip values the software mixer
// follows (mute, solo) are kept. Its processors still stand: the matrix, metering,
// EQ, dynamics, track monitor and oscillator, and the EQ is the host of the processor
// plug-ins (with no processing index for a channel, its own values are refused). Making the set
// scans the processor plug-in source in force (the program installs the folder
// "Effects\Gloam" under the base folder); every host then announces its plug-ins with
// NotifyEQPluginResource (279). Without another client of that action the set logs
// each announcement.
//
// Make and drop it on the thread that starts the program's services, after the studio
// model has started and before its persistent values are loaded.
#pragma once

#include <memory>

class AudioProcessor;

class ConsoleProcessorSet {
 public:
  /// Makes the processors (scanning the plug-ins) at the project's sample rate.
  explicit ConsoleProcessorSet(double sampleRate);
  ~ConsoleProcessorSet();
  ConsoleProcessorSet(const ConsoleProcessorSet&) = delete;
  ConsoleProcessorSet& operator=(const ConsoleProcessorSet&) = delete;

  AudioProcessor& Processor() { return *m_processor; }
  /// The project's new sample rate, for the EQ and the dynamics.
  void SetSampleRate(double rate);

 private:
  class Announcements;
  std::unique_ptr<Announcements> m_announcements;
  std::unique_ptr<AudioProcessor> m_processor;
};
