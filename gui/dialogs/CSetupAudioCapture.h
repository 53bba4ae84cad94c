// "Audio Capture": the audio capture device, its input and format, the record level
// (top is loudest), the audio offset in milliseconds and whether captured unlocked
// audio is synchronised to the video. OK saves the "Audio Engine" section at once.
#pragma once

#include "gui/dialogs/CSetupPage.h"

class CSetupAudioCapture : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kDevice = 1391, kInput = 1362, kFormat = 1356, kLevel = 1471, kOffset = 1491, kSync = 1044;

  CSetupAudioCapture();

  void OnInitDialog() override;
  bool OnKillActive() override;
  void OnOK() override;
  bool WasShown() const { return IsCreated(); }

  /// Reads an entry "PCM channels rateHz bits-bit": its second, third and fourth words
  /// as numbers; false for anything else.
  static bool ParseFormat(const QString& entry, int* channels, int* rate, int* bits);

 private:
  int m_offset = 0;
};
