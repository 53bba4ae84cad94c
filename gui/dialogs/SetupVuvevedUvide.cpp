/*
 * Displays two disk caches and lets the user switch each one on or off. The caches are reached
 * through two getter functions called anew on every refresh, so a cache made while the window is
 * open appears at the next tick. Opening fills the window and starts a timer, each tick repeats
 * Refresh, and closing or destruction stops it. A click goes the other way, from the check box to
 * the cache, and then refreshes so that the box shows what the cache reports.
 */
#include "gui/dialogs/SetupVuvevedUvide.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

#include "gui/draw/WindowTimers.h"
#include "platform/WinText.h"
#include "video/DiskCache.h"

namespace {

constexpr ControlTemplate kVuvevedUvideControls[] = {
    {ControlKind::CheckBox, SetupVuvevedUvide::kDvEnabledId, "Vuveveduvide Enabled - DV", 7, 7, 150, 10},
    {ControlKind::Edit, SetupVuvevedUvide::kDvFileId, "", 7, 20, 300, 12, kControlReadOnly},
    {ControlKind::Label, SetupVuvevedUvide::kDvStateId, "Idle", 7, 36, 120, 9},
    {ControlKind::Progress, SetupVuvevedUvide::kDvProgressId, "", 130, 35, 177, 10},
    {ControlKind::Label, SetupVuvevedUvide::kDvCountsId, "", 7, 49, 300, 9},
    {ControlKind::CheckBox, SetupVuvevedUvide::kCompressedEnabledId, "Vuveveduvide Enabled - MJPEG/HUFF", 7, 66,
     150, 10},
    {ControlKind::Edit, SetupVuvevedUvide::kCompressedFileId, "", 7, 79, 300, 12, kControlReadOnly},
    {ControlKind::Label, SetupVuvevedUvide::kCompressedStateId, "Idle", 7, 95, 120, 9},
    {ControlKind::Progress, SetupVuvevedUvide::kCompressedProgressId, "", 130, 94, 177, 10},
    {ControlKind::Label, SetupVuvevedUvide::kCompressedCountsId, "", 7, 108, 300, 9},
    {ControlKind::DefPushButton, 1, "Hide", 257, 122, 50, 14},
};

const DialogTemplate kVuvevedUvideTemplate{"IDD_SETUP_VUVEVEDUVIDE", "Setup Vuveveduvide", 314, 142, "Tahoma", 8,
                                           kVuvevedUvideControls};

const DialogRegistration kVuvevedUvideRegistration(kVuvevedUvideTemplate, [] {
  auto dialog = std::make_unique<SetupVuvevedUvide>();
  // Getters that return null keep this sample off the process-wide caches, so it shows the
  // template's texts.
  dialog->SetCaches([] { return static_cast<DiskCache*>(nullptr); }, [] { return static_cast<DiskCache*>(nullptr); });
  return std::unique_ptr<QDialog>(std::move(dialog));
});

}  // namespace

SetupVuvevedUvide::SetupVuvevedUvide(QWidget* parent)
    : CCoolDialog(kVuvevedUvideTemplate, parent), m_timers(std::make_unique<WindowTimers>(this)) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  m_dv = [] { return DiskCache::GetDvCache(); };
  m_compressed = [] { return DiskCache::GetCompressedCache(); };
  connect(static_cast<QCheckBox*>(Control(kDvEnabledId)), &QAbstractButton::clicked, this,
          [this] { OnEnableClicked(true); });
  connect(static_cast<QCheckBox*>(Control(kCompressedEnabledId)), &QAbstractButton::clicked, this,
          [this] { OnEnableClicked(false); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
}

SetupVuvevedUvide::~SetupVuvevedUvide() { m_timers->KillAll(); }

void SetupVuvevedUvide::SetCaches(std::function<DiskCache*()> dv, std::function<DiskCache*()> compressed) {
  m_dv = std::move(dv);
  m_compressed = std::move(compressed);
}

bool SetupVuvevedUvide::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  Refresh();
  // The id and the period are separate values that are both 1000; timerEvent compares the id.
  m_timers->SetTimer(kRefreshTimer, kRefreshMs);
  return true;
}

// With a handler set the window does not close itself, so the timer runs on unless the handler
// closes the window.
void SetupVuvevedUvide::OnOK() {
  if (m_hide) {
    m_hide();
    return;
  }
  close();
}

QString SetupVuvevedUvide::FileLine(const DiskCache& cache, const char* unit) {
  const std::string path = plat::Utf16ToUtf8(cache.GetFileName());
  // The divisor is 2 to the power 30, so a file of 1610612736 bytes reads as 1.500000 Gb.
  return QString::asprintf("%s\t%f Gb \t%d %s", path.c_str(), double(cache.GetFileSize()) / 1073741824.0,
                           int(cache.GetNumBlocks()), unit);
}

void SetupVuvevedUvide::RefreshCache(DiskCache* cache, int enabledId, int fileId, int stateId, int progressId,
                                     int countsId, const char* unit) {
  if (cache == nullptr) return;
  // setChecked does not emit clicked, so showing the cache's state here cannot call
  // OnEnableClicked back.
  static_cast<QCheckBox*>(Control(enabledId))->setChecked(cache->IsEnabled());
  SetTextIfChanged(Control(fileId), FileLine(*cache, unit));
  SetTextIfChanged(Control(stateId), QString::fromLatin1(DiskCache::StateName(cache->GetState())));
  SetTextIfChanged(Control(countsId), QString::asprintf("%lld frames cached\t %lld frames cache hit",
                                                        static_cast<long long>(cache->GetBlocksStored()),
                                                        static_cast<long long>(cache->GetHits())));
  // Held between 0 and 1 for the bar and then cut, not rounded: 0.256 shows 25 and 0.999 shows 99,
  // so 100 appears only when the cache reports all of it.
  const double progress = std::clamp(double(cache->GetProgress()), 0.0, 1.0);
  static_cast<QProgressBar*>(Control(progressId))->setValue(int(progress * 100.0));
}

void SetupVuvevedUvide::Refresh() {
  RefreshCache(m_dv ? m_dv() : nullptr, kDvEnabledId, kDvFileId, kDvStateId, kDvProgressId, kDvCountsId,
               "dv frames");
  RefreshCache(m_compressed ? m_compressed() : nullptr, kCompressedEnabledId, kCompressedFileId, kCompressedStateId,
               kCompressedProgressId, kCompressedCountsId, "blocks");
}

void SetupVuvevedUvide::OnEnableClicked(bool dv) {
  DiskCache* cache = dv ? (m_dv ? m_dv() : nullptr) : (m_compressed ? m_compressed() : nullptr);
  auto* box = static_cast<QCheckBox*>(Control(dv ? kDvEnabledId : kCompressedEnabledId));
  if (cache == nullptr) {
    box->setChecked(false);  // nothing to switch
    return;
  }
  // The box has already changed when clicked arrives, so isChecked is the state the user asked
  // for.
  cache->SetEnabled(box->isChecked());
  Refresh();
}

void SetupVuvevedUvide::timerEvent(QTimerEvent* event) {
  // Other timers of the window go on to the base class.
  if (m_timers->IdOf(event) == kRefreshTimer) {
    Refresh();
    return;
  }
  CCoolDialog::timerEvent(event);
}

void SetupVuvevedUvide::closeEvent(QCloseEvent* event) {
  // Stops the refreshes of a window that is closed but may not be destroyed yet; OnInitDialog
  // starts them again.
  m_timers->KillAll();
  CCoolDialog::closeEvent(event);
}
