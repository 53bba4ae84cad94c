// "Macros": the small modeless bar that plays, records, stops, pauses and edits the
// macro chosen from the macros folder. Its buttons follow the macro recorder's state on
// a 100 ms timer: while idle, Play, Record and Edit; while recording or playing, Stop
// and Pause.
#pragma once

#include <QString>

#include "gui/draw/CCoolDialog.h"

class Macros;
class QAbstractButton;
class QComboBox;
class QTimer;

class CMacroToolbox : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kMacrosId = 1351, kPlayId = 1130, kStopId = 1131, kRecordId = 1132, kPauseId = 1133,
                       kEditId = 1134, kTimerId = 99;

  explicit CMacroToolbox(QWidget* parent = nullptr);
  ~CMacroToolbox() override;

  /// The recorder whose state the buttons show (the program's by default).
  void SetRecorder(Macros* recorder) { m_recorder = recorder; }

  bool OnInitDialog() override;
  const char* GetName() const override { return "CMacroToolbox"; }

  void FillMacroList();
  /// The buttons from the recorder's flags.
  void OnTimer();
  void OnPlay();
  void OnRecord();
  void OnStop();
  void OnPause();
  void OnEdit();

  QComboBox* MacroList() const;
  QAbstractButton* Button(int id) const;

 private:
  Macros* m_recorder = nullptr;
  QTimer* m_timer = nullptr;
};
