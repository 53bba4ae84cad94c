/*
 * Shows an ADR cue's text and its streamer from state that a timer recomputes. On each tick
 * OnTimer reads the time source, picks the text and works out the two bars; LayOut turns the text
 * into a font and a rectangle, and paintEvent only draws what those two left in the members. The
 * timer starts in OnInitDialog and changes its rate when a cue is set or cleared.
 */
#include "gui/dialogs/CAdrDlg.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimerEvent>

#include "engines/VAVEngine.h"
#include "gui/draw/GuiFonts.h"
#include "runtime/ConfigSections.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/ADRNode.h"

namespace {

constexpr ControlTemplate kAdrDisplayControls[] = {
    {ControlKind::Label, -1, "", 0, 0, 0, 0, kControlHidden},
};

/// Five seconds as a time length at the project's sample rate.
int64_t FiveSecondsPtu() {
  // Whole samples, rounded down: a rate of 48000/1 gives 240000, and 48000000/1001 gives 239760.
  // The product is taken in 64 bits before the division, and the denominator is held at 1 or more
  // so that the division is defined.
  const int32_t numerator = g_pTimeDomain->GetSampleRateNumerator();
  const int32_t denominator = std::max(1, g_pTimeDomain->GetSampleRateDenominator());
  return SAMPLE64(int64_t(5) * numerator / denominator).GetPtu();
}

SAMPLE64 EngineTimeNow() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  // With no engine the play head counts as standing at time zero.
  return engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
}

}  // namespace

std::function<SAMPLE64()> CAdrDlg::s_timeSource = &EngineTimeNow;

const DialogTemplate kAdrDisplayTemplate{"IDD_ADR_DLG", "ADR ....", 245, 23, "Arial", 24, kAdrDisplayControls};

namespace {
const DialogRegistration kAdrDisplayRegistration(kAdrDisplayTemplate, [] {
  return std::unique_ptr<QDialog>(new CAdrDlg(EditEngine::Get(), g_adrSetupSettings));
});
}  // namespace

CAdrDlg::CAdrDlg(EditEngine* edit, AdrSetupSettings& settings, QWidget* parent)
    : CCoolDialog(kAdrDisplayTemplate, parent), m_edit(edit), m_settings(&settings) {
  m_skinOnBackground = false;
  setSizeGripEnabled(true);
  m_scheme = settings.textColourScheme;
}

CAdrDlg::~CAdrDlg() = default;

bool CAdrDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  RestartTimer(kIdleTimerMs);
  UpdateSettings();
  return true;
}

void CAdrDlg::RestartTimer(int period) {
  // The old timer has to go first: m_timer holds one id, so a second running timer could no longer
  // be stopped, and its ticks would pass to the base class. Zero means none has been started.
  if (m_timer != 0) killTimer(m_timer);
  m_period = period;
  m_timer = startTimer(period);
}

void CAdrDlg::SetCurrentCue(const Ptr<ADRNode>& cue) {
  m_cue = cue;
  RestartTimer(cue ? kCueTimerMs : kIdleTimerMs);
}

void CAdrDlg::UpdateSettings() {
  m_scheme = m_settings->textColourScheme;
  LayOut();
  update();
}

QColor CAdrDlg::Background() const { return m_scheme == 1 ? Qt::black : Qt::white; }
QColor CAdrDlg::Foreground() const { return m_scheme == 1 ? Qt::white : Qt::black; }

void CAdrDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer) {
    OnTimer();
    return;
  }
  CCoolDialog::timerEvent(event);
}

void CAdrDlg::OnTimer() {
  const SAMPLE64 now = s_timeSource ? s_timeSource() : SAMPLE64(int64_t(0));
  Ptr<ADRNode> shown = m_cue;
  if (m_settings->multipleCues != 0 && m_edit != nullptr) {
    // In this mode the lookup decides alone: when it finds nothing, "No Adr" is shown even while
    // m_cue is set.
    shown = m_edit->FindAdrNodeAtTime(now, SAMPLE64(PTU(FiveSecondsPtu())));
  }
  m_text = shown ? QString::fromUtf16(shown->GetText()) : QStringLiteral("No Adr");
  // Fitting the font can measure the text up to 199 times, so the layout is redone only when the
  // text differs from the one last laid out.
  if (m_text != m_laidOut) {
    LayOut();
    update();
  }
  // The streamer follows the current cue, not the one looked up.
  const auto bars = m_cue ? StreamerBars(width(), height(), m_cue->GetStart(), now)
                          : std::optional<std::pair<QRect, QRect>>();
  // Both the old and the new places are repainted: the first to wipe the bars, the second to draw
  // them. Equal bars cost no repaint.
  if (bars != m_bars) {
    if (m_bars) {
      update(m_bars->first);
      update(m_bars->second);
    }
    m_bars = bars;
    if (m_bars) {
      update(m_bars->first);
      update(m_bars->second);
    }
  }
}

std::optional<std::pair<QRect, QRect>> CAdrDlg::StreamerBars(int width, int height, const SAMPLE64& start,
                                                             const SAMPLE64& now) {
  if (start.IsUndefined() || now.IsUndefined()) return std::nullopt;
  const int64_t lead = FiveSecondsPtu();
  const int64_t ahead = start.GetPtu() - now.GetPtu();
  // Both ends count as inside: exactly five seconds ahead and exactly at the start still give
  // bars.
  if (lead <= 0 || ahead < 0 || ahead > lead) return std::nullopt;
  const int barWidth = width / 50, barHeight = height / 8;
  // The distance from the centre shrinks in step with the time left. In a 1000 x 400 window with
  // 2.5 seconds to go, the offset is 250, so bars 20 wide and 50 high centre on 250 and 750; at
  // the cue start both centre on 500.
  const int offset = int(double(ahead) / double(lead) * (width / 2));
  const auto bar = [&](int centre) { return QRect(centre - barWidth / 2, 0, barWidth, barHeight); };
  return std::make_pair(bar(width / 2 - offset), bar(width / 2 + offset));
}

int CAdrDlg::FitFontHeight(const QString& text, QFont font, const QSize& size) {
  int best = 1;
  // Tries the heights upwards and stops at the first that is too wide or too high. The result is 1
  // even when not even that height fits. The font is a copy, so the caller's keeps its size.
  for (int h = 1; h <= kMaxFitHeight; ++h) {
    font.setPixelSize(h);
    const QSize extent = QFontMetrics(font).size(Qt::TextSingleLine, text);
    if (extent.width() > size.width() || extent.height() > size.height()) break;
    best = h;
  }
  return best;
}

void CAdrDlg::LayOut() {
  if (m_text.isEmpty()) m_text = m_cue ? QString::fromUtf16(m_cue->GetText()) : QStringLiteral("No Adr");
  const QString face = m_settings->typeface[0] != 0 ? QString::fromUtf16(m_settings->typeface)
                                                    : QStringLiteral("MS Shell Dlg");
  QFont font = MakeFont(face.toUtf8().constData(), 8, m_settings->textWeight > 0 ? m_settings->textWeight : 400);
  font.setItalic(m_settings->textItalic);
  font.setFixedPitch(true);
  // A set size above zero wins over fitting, so such a text may be larger than the window. The
  // left and top below then turn negative, and the text stays centred with its ends cut off.
  const int height = m_settings->textSize > 0 ? m_settings->textSize : FitFontHeight(m_text, font, size());
  font.setPixelSize(std::max(1, height));
  m_font = font;
  const QSize extent = QFontMetrics(font).size(Qt::TextSingleLine, m_text);
  m_textRect = QRect(QPoint((width() - extent.width()) / 2, (this->height() - extent.height()) / 2), extent);
  m_laidOut = m_text;
}

void CAdrDlg::resizeEvent(QResizeEvent* event) {
  CCoolDialog::resizeEvent(event);
  // The fitted height and the centring both depend on the window's size. The bars follow at the
  // next tick.
  LayOut();
}

void CAdrDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Background());
  painter.setFont(m_font);
  painter.setPen(Foreground());
  painter.setBackground(Background());
  painter.setBackgroundMode(Qt::OpaqueMode);
  painter.drawText(m_textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text);
  // Drawn last, so the bars lie over the text where they overlap.
  if (m_bars) {
    painter.fillRect(m_bars->first, Foreground());
    painter.fillRect(m_bars->second, Foreground());
  }
}
