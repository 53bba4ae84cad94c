#include "gui/draw/CResizableTextDialog.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "gui/draw/GuiFonts.h"

namespace {
constexpr const char* kFace = "MS Shell Dlg";
}  // namespace

const DialogTemplate kTimecodeDisplayTemplate{"IDD_TIMECODE_DISPLAY", "Timecode", 200, 50, "MS Shell Dlg", 8, {}};

namespace {
/// The developer tool's sample: a timecode and the reel it lies in.
class SamplePanel : public CResizableTextDialog {
 public:
  int GetLineCount() const override { return 2; }
  QString GetText(int line) const override {
    return line == 0 ? QStringLiteral("10:00:01:12") : QStringLiteral("Reel 1  Scene 4");
  }
};

const DialogRegistration kRegistration(kTimecodeDisplayTemplate, [] {
  auto panel = std::make_unique<SamplePanel>();
  return std::unique_ptr<QDialog>(std::move(panel));
});
}  // namespace

CResizableTextDialog::CResizableTextDialog(QWidget* parent) : CResizableTextDialog(kTimecodeDisplayTemplate, parent) {}

CResizableTextDialog::CResizableTextDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : CCoolDialog(dialogTemplate, parent) {
  m_keepPosition = true;
  m_keepSize = true;
  setMinimumSize(1, 1);
}

CResizableTextDialog::~CResizableTextDialog() = default;

QString CResizableTextDialog::GetText(int) const { return QStringLiteral("You need to override GetText()"); }

bool CResizableTextDialog::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  m_client = rect();
  if (m_timer == nullptr) {
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("timer%1").arg(kTimerId));
    connect(m_timer, &QTimer::timeout, this, [this] { Refresh(); });
  }
  m_timer->start(GetRefreshPeriod());
  FitFont();
  Refresh();
  return true;
}

void CResizableTextDialog::FitFont() {
  m_client = rect();
  if (m_client.isEmpty()) return;
  const int lines = std::clamp(GetLineCount(), 0, kMaxLines);
  int bestHeight = 1, bestWidth = 0, bestTextHeight = 0;
  for (int h = 1; h < GetMaxFontHeight(); ++h) {
    const QFontMetrics metrics(MakeFont(kFace, h));
    int width = 0, textHeight = 0;
    for (int i = 0; i < lines; ++i) {
      width = std::max(width, metrics.horizontalAdvance(GetText(i)));
      textHeight += metrics.height();
    }
    if (width > m_client.width() || textHeight > m_client.height()) break;
    bestHeight = h;
    bestWidth = width;
    bestTextHeight = textHeight;
  }
  m_fontHeight = bestHeight;
  m_font = MakeFont(kFace, bestHeight);
  if (lines < 2) {
    m_textLeft = (m_client.width() - bestWidth) / 2;
    m_textTop = (m_client.height() - bestTextHeight) / 2;
    m_lineHeight = 0;
  } else {
    m_textLeft = 0;
    m_textTop = 0;
    m_lineHeight = bestTextHeight / lines;
  }
  m_lines[0] = QString(QChar(0xFFFF));  // no text: the next Refresh draws again
}

void CResizableTextDialog::Refresh() {
  const int lines = std::min(GetLineCount(), static_cast<int>(kMaxLines));
  if (lines <= 0) return;
  for (int i = 0; i < lines; ++i) {
    if (GetText(i) == m_lines[i]) continue;
    FitFont();
    if (m_offscreen.size() != size()) m_offscreen = QImage(size(), QImage::Format_RGB32);
    m_offscreen.fill(m_background);
    QPainter painter(&m_offscreen);
    painter.setFont(m_font);
    painter.setPen(QColor::fromRgb(m_textColour));
    const QFontMetrics metrics(m_font);
    for (int j = 0; j < lines; ++j) {
      m_lines[j] = GetText(j);
      painter.drawText(QPoint(m_textLeft, m_textTop + j * m_lineHeight + metrics.ascent()), m_lines[j]);
    }
    painter.end();
    update();
    return;
  }
}

void CResizableTextDialog::SetColours(QRgb text, QRgb background) {
  m_textColour = text;
  m_background = background;
  m_lines[0] = QString(QChar(0xFFFF));  // drawn again with the new colours
}

void CResizableTextDialog::ReleaseOffscreen() { m_offscreen = QImage(); }

void CResizableTextDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!m_offscreen.isNull()) {
    painter.drawImage(QPoint(0, 0), m_offscreen);
  } else {
    painter.fillRect(rect(), QColor::fromRgb(m_background));
  }
}

void CResizableTextDialog::resizeEvent(QResizeEvent* event) {
  CCoolDialog::resizeEvent(event);
  if (IsInitialised()) {
    FitFont();
    Refresh();
  }
}
