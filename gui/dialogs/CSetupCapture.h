// "Video Capture": the record format, the frame offset, the capture frame rate and the
// named capture presets (".vcp" files of the capture preset folder). A preset keeps the
// page's device, size, standard and input choices, its record format and its rate; a
// name that is empty or is no plain file name is refused. The process's capture engine
// lists the devices and their choices into the page's lists while the page shows.
#pragma once

#include "formats/foreign/CapturePreset.h"
#include "gui/dialogs/CSetupPage.h"

class CSetupCapture : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kDevice = 1366, kStandard = 1354, kSize = 1355, kRecordFormat = 1334, kFormat = 1356,
                       kInput = 1362, kRateSpin = 1360, kRateText = 1361, kFrameOffset = 1002, kProperties = 1489,
                       kPresetName = 1536, kSave = 1654, kDelete = 1656;

  CSetupCapture();
  ~CSetupCapture() override;

  void OnInitDialog() override;
  /// Every showing: the capture engine (unless it captures) lists the devices, standards,
  /// formats, sizes and inputs into the page's lists and sets up the stored choices.
  void OnSetActive() override;
  /// The user chose another device.
  void OnDeviceChanged(int index);
  /// The user chose a standard: a "PAL" standard gives 25 frames a second, any other
  /// 30000/1001 (a card output device keeps the project's rate).
  void OnStandardChanged(int index);
  void OnSizeChanged(int index);
  void OnFormatChanged(int index);
  void OnInputChanged(int index);
  void OnRecordFormatChanged(int index);
  /// The capture size DV recording needs at the present rate: at 25 frames a second the
  /// first entry with "720 x 576 8 bit", else "720 x 576"; at 30 "720 x 486 8 bit",
  /// "720 x 486", then "720 x 480"; at any other rate the first entry. None: the first,
  /// told.
  int SelectCaptureSizeForDV();
  bool OnKillActive() override;
  void OnOK() override;
  /// Whether the page was shown (the opener then restarts the capture preview).
  bool WasShown() const { return IsCreated(); }

  void OnPresetNameEdited();
  void OnSavePreset();
  void OnDeletePreset();
  /// Loads the preset `name` into the page; false (told) when it cannot be read.
  bool LoadPreset(const std::u16string& name);
  /// One step of the rate control (+1 or -1 frames a second), 29 and 30 joined by
  /// 30000/1001, within 1 to 60.
  static FrameRate StepRate(const FrameRate& rate, int direction);

 private:
  /// A card output device ("decklink" in its name) captures at the project's rate:
  /// the rate control is hidden and disabled, and the project's rate taken.
  void ApplyCardRateRule();
  void FillPresets();
  void ShowRate();
  void Configure();

  bool m_listsAttached = false;

  FrameRate m_rate{25, 1, false};
  int m_frameOffset = 0;
};
