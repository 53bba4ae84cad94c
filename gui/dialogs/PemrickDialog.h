// "Pemrick": the developer's test panel. Every control acts at once on what it names:
// memory timings, the real play rate, the engine's play trim, the Decklink cache's sync
// steps, the comm card's vsync line and driver debug, the 9-pin traces and queues, the
// DV read size and a few editing actions. A control whose subsystem has no such hook in
// this program is present, disabled, and says why in its tooltip.
//
// The check box "Import Doesnt delete existing project" and the edits 1477 and 1478
// keep what OK left them for the next opening (not stored on disk).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "gui/draw/CCoolDialog.h"
#include "runtime/Sample64.h"

class PerformanceTimer;
class WindowTimers;

class PemrickDialog : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kTest1 = 1029, kFrequency = 1030, kRateText = 1479, kSetLine = 1031, kLineEdit = 1496;
  static constexpr int kNudgeLeft = 1032, kNudgeRight = 1125, kTrimUp = 1142, kTrimDown = 1143;
  static constexpr int kDeckLeft = 1033, kDeckRight = 1126, kResetDeck = 1127;
  static constexpr int kCardDiag0 = 1129, kCardDiag1 = 1130, kHwTimer = 1148, kHwTimerOff = 1523,
                       kHwTimerDown = 1524, kHwTimerUp = 1525;
  static constexpr int kTimecodeSense = 1136, kNinePinSent = 1135, kEmptyNinePin = 1137;
  static constexpr int kDebugOff = 1131, kDebugOn = 1132, kSwitchOff = 1133, kSwitchOn = 1134;
  static constexpr int kDiagnostic1 = 1362, kCacheTest2 = 1363, kVmDiagnostic = 1378, kDvoDiagnostic = 1379,
                       kBarCode = 1482, kNoTcpClient = 1481, kNoTcpSmallReads = 1483;
  static constexpr int kDvFramesEdit = 1037, kDvFrames = 1516, kDeck10 = 1529, kDsm = 1530;
  static constexpr int kLocator = 1139, kLocatorPlus = 1140, kLayering = 1141, kGroup = 1545, kUngroup = 1546,
                       kStereo = 1547, kLink = 1538, kUnlink = 1539;
  static constexpr int kPlay = 1144, kEdit = 1145, kRecord = 1146, kStop = 1147;
  static constexpr int kLeft = 1508, kRight = 1509, kUp = 1510, kDown = 1511;
  static constexpr int kImportKeeps = 1044, kOmfUnbuffered = 1258, kEdit1 = 1477, kEdit2 = 1478, kCrash = 1138;
  static constexpr uint32_t kRateTimer = 2222;
  static constexpr int kRateMs = 2000;

  explicit PemrickDialog(QWidget* parent = nullptr);
  ~PemrickDialog() override;

  /// Where the menu commands of "play", "edit" and the two "rec" go (the main frame's
  /// router); without one they are logged.
  void SetCommandPoster(std::function<void(int)> post) { m_post = std::move(post); }
  /// Where "locator" and "+" ask for a time (tests answer without a window); the
  /// default opens the locate dialog. Answers whether OK was pressed.
  using TimeAsker = std::function<bool(bool relative, SAMPLE64* time)>;
  void SetTimeAsker(TimeAsker ask) { m_askTime = std::move(ask); }

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "PemrickDialog"; }
  /// Runs control `id` as a click would.
  void Run(int id);

  /// One tick of the play-rate timer; `nowMs` is the stopwatch's reading.
  void OnRateTick(int64_t nowMs);
  int RateState() const { return m_rateState; }
  bool RateStarted() const { return m_rateStarted; }
  SAMPLE64 KeptTime() const { return m_keptTime; }
  /// The vsync divide of "HWT On-" and "HWT+" (1..255).
  static int HardwareTimerDivide();
  /// Why a control is disabled (empty when it works).
  QString DisabledReason(int id) const;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Bind(int id, std::function<void()> act);
  void Disable(int id, const char* why);
  void ShowText(const QString& text);
  void RestartVsync(bool fieldFlag);
  void NudgePlay(double trim);
  void StepDecklink(bool right);
  void CardDiagnostic();
  void LocateDialog(bool relative);
  void TimeMemory();
  void CheckSampleConversion();

  std::unique_ptr<WindowTimers> m_timers;
  std::unique_ptr<PerformanceTimer> m_stopwatch;
  std::function<void(int)> m_post;
  TimeAsker m_askTime;
  std::map<int, std::function<void()>> m_actions;
  int m_rateState = 0;
  bool m_rateStarted = false;
  SAMPLE64 m_firstMachineTime;
  int64_t m_firstWallMs = 0;
  SAMPLE64 m_keptTime;
};
