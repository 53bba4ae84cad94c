// The project overview: a small caption-less window with a sizing border that draws the
// whole project's tracks and clips, from the project's first to its last time, into its
// client area. It is dragged by any point of its client area.
#pragma once

#include "gui/draw/CCoolDialog.h"
#include "runtime/Sample64.h"

class EditEngine;

class CSmallView : public CCoolDialog {
  Q_OBJECT

 public:
  explicit CSmallView(QWidget* parent = nullptr);
  ~CSmallView() override;

  void SetEditEngine(EditEngine* edit) { m_edit = edit; }
  EditEngine* GetEditEngine() const { return m_edit; }
  const char* GetName() const override { return "CSmallView"; }

  /// The times the picture spans: the project's, else (logged) 0 to one sample less
  /// than half a day.
  void ProjectTimes(SAMPLE64& start, SAMPLE64& end) const;
  /// Draws the project into a picture of the client area's size.
  QImage Picture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  EditEngine* m_edit = nullptr;
};
