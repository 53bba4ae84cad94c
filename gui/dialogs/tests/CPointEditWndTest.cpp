/*
 * Exercises the point editor from mouse input to fitted curve. Points arrive either from a drag or
 * through SetPoints; ReducePoints thins them in place, and FitBezier turns them into a row of
 * control points that the tests then measure against the input. The last test compares the drawn
 * result with a stored picture.
 */
#include "gui/dialogs/CPointEditWnd.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>

#include "base/VException.h"
#include "gui/draw/testing/GuiTest.h"

TEST(CPointEditWnd, TakesOnlyPointsRightOfTheLastOne) {
  CPointEditWnd window;
  window.resize(200, 100);
  window.show();
  // The press adds (10, 50) and the first move adds (20, 40). The move to x 15 goes back and the
  // one to x 20 stands still, so both are refused. The release adds nothing although it lies
  // further right, which leaves two points.
  QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(10, 50));
  QTest::mouseMove(&window, QPoint(20, 40));
  QTest::mouseMove(&window, QPoint(15, 30));  // not right of the last point
  QTest::mouseMove(&window, QPoint(20, 20));  // nor here
  QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(30, 20));
  QTest::mouseMove(&window, QPoint(40, 20));  // no button held
  ASSERT_EQ(window.Points().size(), 2u);
  EXPECT_EQ(window.Points()[1], QPointF(20, 40));
}

TEST(CPointEditWnd, ThinsRunsOfOneDirectionToTheirEnds) {
  struct Case {
    const char* what;
    std::vector<QPointF> points;
    std::vector<QPointF> thinned;
  };
  std::vector<QPointF> line, corner;
  for (int i = 0; i <= 20; ++i) line.emplace_back(i, 2 * i);
  // Rises to (10, 10) and falls to (20, 0), so the peak is the one inner point that must survive
  // thinning.
  for (int i = 0; i <= 20; ++i) corner.emplace_back(i, i <= 10 ? i : 20 - i);
  const Case cases[] = {
      {"a straight line", line, {QPointF(0, 0), QPointF(20, 40)}},
      {"a corner", corner, {QPointF(0, 0), QPointF(10, 10), QPointF(20, 0)}},
      {"two points", {QPointF(0, 0), QPointF(1, 5)}, {QPointF(0, 0), QPointF(1, 5)}},
  };
  for (const Case& c : cases) {
    CPointEditWnd window;
    window.SetPoints(c.points);
    window.ReducePoints(0.01);
    EXPECT_EQ(window.Points(), c.thinned) << c.what;
  }
}

// A drawn curve becomes Bezier segments that end on drawn points and follow them closely.
TEST(CPointEditWnd, FitsBezierSegmentsToTheDrawnPoints) {
  for (const auto& [name, f] : std::vector<std::pair<const char*, double (*)(double)>>{
           {"rising", [](double x) { return x * x; }},
           {"hump", [](double x) { return std::sin(3.14159265 * x); }}}) {
    std::vector<QPointF> points;
    for (int i = 0; i <= 40; ++i) points.emplace_back(i / 40.0, f(i / 40.0));
    CPointEditWnd window;
    window.SetPoints(points);
    EXPECT_TRUE(window.FitBezier()) << name;
    const auto& c = window.ControlPoints();
    ASSERT_GE(window.SegmentCount(), 1) << name;
    // One segment takes six entries: a lead-in point, the start, two handles, the end and a tail
    // point. Each further segment adds three, because it starts at the end of the one before.
    ASSERT_EQ(c.size(), 3u + 3u * window.SegmentCount()) << name;
    EXPECT_EQ(c[0], points[0] - QPointF(0.05, 0.05));
    EXPECT_EQ(c[1], points[0]);
    EXPECT_EQ(c.back(), c[c.size() - 2] + QPointF(50, 50)) << name;
    EXPECT_EQ(c[c.size() - 2], points.back()) << name;
    // The handle search only ever lowers the error of the first handles it was given.
    const std::size_t k = c.size() - 5;  // the last segment
    // Finds the first drawn point that belongs to the last segment, so that the error is measured
    // over that stretch alone.
    int first = 0;
    while (points[first].x() < c[k].x()) ++first;
    const QPointF s = c[k], e = c[k + 3];
    const double half = 0.5 * std::hypot(e.x() - s.x(), e.y() - s.y());
    // The start direction comes from the control point before the segment. With a single segment
    // that is the lead-in point, 0.05 lower in both x and y, which gives a slope of 1.
    const double theta = std::atan((s.y() - c[k - 1].y()) / (s.x() - c[k - 1].x()));
    const double phi = std::atan((points[40].y() - points[39].y()) / (points[40].x() - points[39].x()));
    QPointF c1 = s + half * QPointF(std::cos(theta), std::sin(theta));
    // Keeps the first handle from reaching past the segment's end in x.
    c1.setX(std::min(c1.x(), e.x()));
    const QPointF c2 = e - half * QPointF(std::cos(phi), std::sin(phi));
    const double before = window.SegmentError(points, first, 40, s, c1, c2, e);
    const double after = window.SegmentError(points, first, 40, s, c[k + 1], c[k + 2], e);
    EXPECT_LT(after, before) << name;
    EXPECT_LT(after, 0.1) << name;
  }
  // The curve runs from x 0 to 1, so x 2.0 has no answer and must throw.
  EXPECT_THROW(CPointEditWnd::CurveY(QPointF(0, 0), QPointF(0.3, 0), QPointF(0.6, 1), QPointF(1, 1), 2.0),
               NonFatalException);
  EXPECT_DOUBLE_EQ(CPointEditWnd::CurveY(QPointF(0, 0), QPointF(0.3, 0), QPointF(0.6, 1), QPointF(1, 1), 0.0), 0.0);
}

// The editor with a drawn curve and its fitted segments, for the gallery.
TEST(CPointEditWnd, MatchesItsReviewedPicture) {
  CPointEditWnd window;
  window.resize(240, 120);
  std::vector<QPointF> points;
  // Half a sine wave over the 220 pixels from x 10 to 230. Since y grows downwards, 110 minus up
  // to 90 draws a hump.
  for (int x = 10; x <= 230; x += 4) points.emplace_back(x, 110 - 90 * std::sin(3.14159265 * (x - 10) / 220.0));
  window.SetPoints(points);
  window.FitBezier();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const PictureCheckResult r = CheckPicture(window.grab().toImage(), ORVIX_TEST_DATA_DIR "/goldens/point-editor.png",
                                            GuiPictureFolder("gui_dialogs"), "point-editor", {8, 0.005});
  EXPECT_TRUE(r.matches) << r.message.toStdString();
}
