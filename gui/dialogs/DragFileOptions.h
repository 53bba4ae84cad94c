// "Dropped file options": what to do with dropped audio files whose sample rate is not
// the project's (convert now, or play at the wrong rate), and whether to ask each time.
// OK stores both; Cancel changes nothing.
#pragma once

#include "gui/draw/CCoolDialog.h"

class DragFileOptions : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kConvertNow = 1634, kWrongRate = 1635, kConvertLive = 1636, kPlaceBwf = 1044,
                       kDontAsk = 1045;

  explicit DragFileOptions(QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "DragFileOptions"; }
};
