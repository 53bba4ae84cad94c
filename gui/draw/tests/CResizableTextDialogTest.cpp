#include "gui/draw/CResizableTextDialog.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "gui/draw/GuiFonts.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {
class Panel : public CResizableTextDialog {
 public:
  explicit Panel(QStringList lines) : m_text(std::move(lines)) {}
  int GetLineCount() const override { return static_cast<int>(m_text.size()); }
  QString GetText(int line) const override { return m_text.value(line); }
  QStringList m_text;
  int refreshes = 0;
};
}  // namespace

TEST(CResizableTextDialog, OneLineIsCentredInTheLargestFontThatFits) {
  ScopedConfigFolder config;
  Panel panel({"10:00:00:00"});
  panel.resize(300, 90);
  panel.show();
  const QFontMetrics fits(MakeFont("MS Shell Dlg", panel.FontHeight()));
  const QFontMetrics tooBig(MakeFont("MS Shell Dlg", panel.FontHeight() + 1));
  EXPECT_LE(fits.horizontalAdvance("10:00:00:00"), 300);
  EXPECT_TRUE(tooBig.horizontalAdvance("10:00:00:00") > 300 || tooBig.height() > 90);
  EXPECT_EQ(panel.TextLeft(), (300 - fits.horizontalAdvance("10:00:00:00")) / 2);
  EXPECT_EQ(panel.TextTop(), (90 - fits.height()) / 2);
  EXPECT_EQ(panel.LineHeight(), 0);
}

TEST(CResizableTextDialog, SeveralLinesStartAtTheTopAThirdApart) {
  ScopedConfigFolder config;
  Panel panel({"A", "B", "C"});
  panel.resize(300, 90);
  panel.show();
  const QFontMetrics fits(MakeFont("MS Shell Dlg", panel.FontHeight()));
  EXPECT_EQ(panel.TextLeft(), 0);
  EXPECT_EQ(panel.TextTop(), 0);
  EXPECT_EQ(panel.LineHeight(), 3 * fits.height() / 3);
  EXPECT_LE(3 * fits.height(), 90);
}

TEST(CResizableTextDialog, TextThatNeverFitsKeepsHeightOne) {
  ScopedConfigFolder config;
  Panel panel({QString(400, QLatin1Char('W'))});
  panel.resize(40, 30);
  panel.show();
  EXPECT_EQ(panel.FontHeight(), 1);
}

TEST(CResizableTextDialog, RedrawsOnlyWhenATextChanges) {
  ScopedConfigFolder config;
  CResizableTextDialog plain;
  EXPECT_EQ(plain.GetText(0), "You need to override GetText()");
  Panel panel({"one"});
  panel.resize(200, 60);
  panel.show();
  const QImage first = panel.Offscreen();
  ASSERT_FALSE(first.isNull());
  panel.Refresh();
  EXPECT_EQ(panel.Offscreen().cacheKey(), first.cacheKey());  // unchanged: not drawn
  panel.m_text = QStringList{"two"};
  panel.Refresh();
  EXPECT_NE(panel.Offscreen(), first);
}
