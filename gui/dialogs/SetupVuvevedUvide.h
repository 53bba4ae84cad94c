// "Setup Vuveveduvide": the two video disk caches (DV frames, and compressed M-JPEG and
// lossless pieces), each with its switch, its file, size and block count, its state,
// how far its file is built and its counters, refreshed every second. A cache that was
// never made leaves its part of the window as the template has it ("Idle") and its
// switch does nothing.
#pragma once

#include <functional>
#include <memory>

#include "gui/draw/CCoolDialog.h"

class DiskCache;
class WindowTimers;

class SetupVuvevedUvide : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kDvEnabledId = 1044, kDvFileId = 1492, kDvStateId = 1493, kDvProgressId = 1494,
                       kDvCountsId = 1495;
  static constexpr int kCompressedEnabledId = 1045, kCompressedFileId = 1496, kCompressedStateId = 1497,
                       kCompressedProgressId = 1498, kCompressedCountsId = 1499;
  static constexpr uint32_t kRefreshTimer = 1000;
  static constexpr int kRefreshMs = 1000;

  explicit SetupVuvevedUvide(QWidget* parent = nullptr);
  ~SetupVuvevedUvide() override;

  /// The caches shown: the process-wide ones unless set (tests and tools).
  void SetCaches(std::function<DiskCache*()> dv, std::function<DiskCache*()> compressed);
  /// "Hide": the opener's close (the main frame's command); closes the window otherwise.
  void SetHideHandler(std::function<void()> hide) { m_hide = std::move(hide); }

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "SetupVuvevedUvide"; }

  /// Shows each existing cache's state.
  void Refresh();
  /// A switch was clicked: the cache follows it (when it exists), then a refresh.
  void OnEnableClicked(bool dv);
  /// "%s\t%f Gb \t%d <unit>" of a cache: file, size in GiB, block count.
  static QString FileLine(const DiskCache& cache, const char* unit);
  WindowTimers& Timers() { return *m_timers; }

 protected:
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void RefreshCache(DiskCache* cache, int enabledId, int fileId, int stateId, int progressId, int countsId,
                    const char* unit);
  std::function<DiskCache*()> m_dv, m_compressed;
  std::function<void()> m_hide;
  std::unique_ptr<WindowTimers> m_timers;
};
