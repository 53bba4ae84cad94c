// "Device Properties": the name, media kind, speed and type of one media device, with
// its status text and identity shown read-only. OK writes the choices into the device;
// saving the device file is the caller's business.
//
// Speed: "Fast" stores the performance class 10000, "Normal" 2500, "Slow" 500; a class
// above 5000 opens as "Fast", below 1500 as "Slow", anything else as "Normal". Type:
// "Local" is permanent and not shared, "Network Share" permanent and shared, "Temp"
// not permanent (its shared flag stays as it was). Media: "Audio" 0, "Video" 1, "Both" -1.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"

class QButtonGroup;
class VDataSourceDevice;

class DevicePropDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kFastId = 1190, kNormalId = 1191, kSlowId = 1192, kLocalId = 1193, kShareId = 1194,
                       kTempId = 1195, kStatusId = 1196, kGuidId = 1197, kNameId = 1198, kAudioId = 1199,
                       kVideoId = 1200, kBothId = 1201;

  explicit DevicePropDlg(QWidget* parent = nullptr);
  ~DevicePropDlg() override;

  void SetDevice(const Ptr<VDataSourceDevice>& device);

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "DevicePropDlg"; }

  /// 0 "Fast", 1 "Normal", 2 "Slow" for a performance class.
  static int32_t PerformanceChoiceOf(int32_t performanceClass);
  static int32_t PerformanceClassOf(int32_t choice);

  // The choices as the controls hold them (-1: none).
  int32_t PerformanceChoice() const;
  int32_t TypeChoice() const;
  int32_t MediaChoice() const;

 private:
  Ptr<VDataSourceDevice> m_device;
  QButtonGroup* m_speed = nullptr;
  QButtonGroup* m_type = nullptr;
  QButtonGroup* m_media = nullptr;
};
