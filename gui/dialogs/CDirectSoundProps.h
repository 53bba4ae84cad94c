// The ring engine's set-up ("Configure" in the engine choice dialog): the output
// device, the play buffer size and the play trim options.
//
// The devices are the ALSA playback devices; the chosen one is stored as "Audio
// Engine" / "AlsaDevice" (the primary device, "default", when none is stored). The
// buffer size is chosen in steps of 3,072 bytes from 4,410 ("DSBufferSize"); the play
// trim is "Playtrim" with its offset "PlaytrimSampleOffset". After an OK the caller
// makes a new engine, which opens the device with these settings.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/draw/CCoolDialog.h"
#include "platform/AlsaDeviceList.h"

class QComboBox;
class QSlider;

class CDirectSoundProps : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kDevicesId = 1030;
  static constexpr int kBufferSizeId = 1274;
  static constexpr int kBufferSizeTextId = 1275;
  static constexpr int kTrimId = 1044;
  static constexpr int kTrimOffsetId = 1487;
  /// The buffer size of a track bar position: position × kBufferStep + kBufferBase.
  static constexpr int kBufferBase = 4410;
  static constexpr int kBufferStep = 3072;
  static constexpr int kMaxPosition = 60;
  /// The device the engine opens when none is stored.
  static constexpr const char* kPrimaryDevice = "default";

  using DeviceLister = std::function<std::vector<plat::AudioOutputDevice>()>;

  /// `devices` lists the devices to choose from (the ALSA configuration's by default).
  explicit CDirectSoundProps(QWidget* parent = nullptr, DeviceLister devices = {});

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CDirectSoundProps"; }

  QComboBox* Devices() const;
  QSlider* BufferSize() const;
  /// The device name of the chosen entry (empty when none is chosen).
  std::string ChosenDevice() const;

 private:
  void ShowBufferSize(int position);
  void EnableTrimOffset();

  DeviceLister m_lister;
};
