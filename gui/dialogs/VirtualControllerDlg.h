// The virtual controller's test panel (opened with "-jog"): a plain dialog that drives
// a virtual controller as an edit controller would: play, stop, fast forward, record
// and a shuttle button post requests through the machine, two sliders jog and
// varispeed it, and the machine's time shows every 50 ms.
#pragma once

#include <QBasicTimer>
#include <QDialog>

#include "base/Ptr.h"

class VMachine;

class VirtualControllerDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTimerId = 12345;
  static constexpr int kTickMs = 50;
  static constexpr int kTimeText = 1005;

  VirtualControllerDlg(const Ptr<VMachine>& machine, QWidget* parent = nullptr);
  ~VirtualControllerDlg() override;
  /// A slider moved to `position` (0..3000): the request it posts.
  static void SliderRequest(int sliderId, int position, int32_t* command, int64_t* value);
  void OnCommand(int id);
  void OnSlider(int id, int position);

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  Ptr<VMachine> m_machine;
  QBasicTimer m_timer;
};
