// "Background Tasks": a modeless window over the background task manager's queue. It
// lists every queued job (name, source, destination, state), shows the running job's
// progress and whether the media store's folder scan is idle. The queue is read on the
// GUI thread under the manager's lock; jobs only raise the window's refresh flag, and
// the list is rebuilt from the timer at most once a second. Close and Esc hide the
// window; it stays registered and keeps refreshing until the frame destroys it.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/PerformanceTimer.h"
#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"
#include "jobs/BackgroundTaskManager.h"

class QProgressBar;
class QTreeWidget;

class BackgroundTaskManagerDlg : public CCoolDialog, public VBackgroundTaskWindow {
  Q_OBJECT

 public:
  static constexpr int kListId = 1376, kJobBarId = 1377, kSecondBarId = 1378, kStatusId = 1775;
  static constexpr int kTimerId = 12374;
  static constexpr int kTimerMs = 500;
  static constexpr int64_t kRebuildGapMs = 1000;

  BackgroundTaskManagerDlg(const Ptr<VBackgroundTaskManager>& manager, QWidget* parent = nullptr);
  ~BackgroundTaskManagerDlg() override;

  bool OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override;
  const char* GetName() const override { return "BackgroundTaskManagerDlg"; }

  /// The manager's side: the queue changed (any thread).
  void RaiseRefreshFlag() override { m_refresh.store(true); }
  bool IsRefreshRaised() const { return m_refresh.load(); }
  /// Rebuilds the rows from the queue, under the manager's lock.
  void RebuildList();
  /// One timer tick: the rebuild when due, the job bar and the status text.
  void OnTimer();
  /// The status line for a scan of `visited` of `folders` folders ("Idle" when done).
  static QString StatusText(bool complete, int32_t visited, int32_t folders);

  QTreeWidget* List() const;
  QProgressBar* JobBar() const;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOut();

  Ptr<VBackgroundTaskManager> m_manager;
  BackgroundTaskManager* m_queue = nullptr;  // the manager, when it is the program's kind
  std::atomic<bool> m_refresh{true};
  int64_t m_lastRebuild = 0;
  PerformanceTimer m_clock;  // keeps the millisecond clock running
  int m_timer = 0;
  QSize m_designSize;
  std::vector<QRect> m_designRects;  // list, job bar, second bar, status, Close
};
