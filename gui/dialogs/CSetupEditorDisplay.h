// "Editor Display": how the editor draws clips and the play head, and the drawing
// accuracy ("Display:" from "Performance" to "Detailed"). The values are taken from the
// settings when the page is made and again when a sibling asks the pages to reload.
#pragma once

#include "gui/dialogs/CSetupPage.h"

class EditEngine;

class CSetupEditorDisplay : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kCaptionBar = 1362, kProfiles = 1044, kDoubleSided = 1255, kFixedHead = 1304,
                       kLayering = 1256, kToolBar = 1257, kGroupedInfo = 1258, kPlayHeadOver = 1261,
                       kScrollerFollows = 1263, kDissolveCurves = 1264, kRightMouse = 1331, kAccuracy = 1303;

  explicit CSetupEditorDisplay(EditEngine* engine = nullptr);

  void OnInitDialog() override;
  void OnOK() override;
  int OnQuerySiblings(int wparam, int lparam) override;

 private:
  void CopySettings();
  void ShowFields();

  EditEngine* m_engine;
  struct Fields {
    bool captionBar, profiles, doubleSided, fixedHead, layering, toolBar, groupedInfo, playHeadOver,
        scrollerFollows, dissolveCurves, rightMouse;
    int accuracyPosition;
  } m_fields{};
};
