// "Audio Capture": the audio capture device, its input and format, the record level
// (top is loudest), the audio offset in milliseconds and whether captured unlocked
// audio is synchronised to the video. OK saves the "Audio Engine" section at once.
//
// While the page shows, the process's capture engine lists the audio capture devices
// (as the system names them), the chosen device's inputs and its formats into the
// page's lists. A device or input chosen is stored and handed to the engine at once (a
// later Cancel keeps it); the record level moves the volume of the chosen input's line
// on the computer's sound mixer as the slider moves.
#pragma once

#include <memory>

#include "gui/dialogs/CSetupPage.h"

class CVolumeControl;

class CSetupAudioCapture : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kDevice = 1391, kInput = 1362, kFormat = 1356, kLevel = 1471, kOffset = 1491, kSync = 1044;

  CSetupAudioCapture();
  ~CSetupAudioCapture() override;

  void OnInitDialog() override;
  /// Every showing: the engine (unless it captures) lists the devices, inputs and
  /// formats, takes the stored choices and opens its capture graph again.
  void OnSetActive() override;
  /// The user chose list entry `index` of the devices (0: "-- No audio --").
  void OnDeviceChanged(int index);
  void OnInputChanged(int index);
  /// The slider moved: the level is stored and the line's volume follows.
  void OnLevelMoved(int position);
  bool OnKillActive() override;
  void OnOK() override;
  bool WasShown() const { return IsCreated(); }

  /// Reads an entry "PCM channels rateHz bits-bit": its second, third and fourth words
  /// as numbers; false for anything else.
  static bool ParseFormat(const QString& entry, int* channels, int* rate, int* bits);
  /// The volume control of the chosen input's line (null while none).
  CVolumeControl* LineVolume() const { return m_volume.get(); }

 private:
  /// Hands the stored choices to the engine and lets it fill the lists; false (told)
  /// when the engine refused them.
  bool Configure();
  void EnableLists();

  int m_offset = 0;
  bool m_listsAttached = false;
  bool m_openedGraph = false;
  double m_level = 0.5;       // what the slider shows
  double m_levelShown = 0.5;  // at the last showing: OK hands a changed level on
  std::unique_ptr<CVolumeControl> m_volume;
};
