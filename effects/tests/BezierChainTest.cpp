// The dissolve editor's Bezier chain: sampling, the fit through a curve's points and the
// simplification back, and the editing rules of anchors and handles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/BezierChain.h"

namespace {

TEST(BezierChain, SamplingGivesAtMostNPointsAPieceAndNoneBelowSixPoints) {
  BezierChain chain;
  ASSERT_EQ(chain.GetPoints().size(), 6u);
  const std::vector<CurvePoint> one = chain.Sample(25);
  EXPECT_GT(one.size(), 0u);
  EXPECT_LE(one.size(), 25u);
  // A straight chain samples onto its line.
  for (const CurvePoint& p : one) EXPECT_NEAR(p.x, p.y, 1e-6);

  // Through a six-point curve: five pieces, each of at most 25 points.
  const std::vector<CurvePoint> points{{0, 1}, {0.1f, 0.7f}, {0.3f, 0.6f}, {0.5f, 0.2f}, {0.8f, 0.1f}, {1, 0}};
  chain.SetPoints(BezierChain::Fit(points));
  ASSERT_EQ(chain.GetPoints().size(), 18u);
  const std::vector<CurvePoint> sampled = chain.Sample(25);
  EXPECT_LE(sampled.size(), 5u * 25u);
  EXPECT_GE(sampled.size(), 20u);
  // The pieces start at the points themselves.
  EXPECT_FLOAT_EQ(sampled.front().x, 0.0f);
  EXPECT_FLOAT_EQ(sampled.front().y, 1.0f);

  chain.SetPoints({{0, 0}, {0.5f, 0.5f}, {1, 1}, {1, 1}, {1, 1}});
  EXPECT_TRUE(chain.Sample(25).empty());

  // Simplified back: a straight run collapses to its ends, a corner stays.
  const std::vector<CurvePoint> line{{0, 0}, {0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1, 1}};
  EXPECT_EQ(BezierChain::Simplify(line, 0.1).size(), 2u);
  const std::vector<CurvePoint> corner{{0, 0}, {0.5f, 0.5f}, {1, 0.5f}};
  EXPECT_EQ(BezierChain::Simplify(corner, 0.1).size(), 3u);
}

TEST(BezierChain, InsertRemoveAndDragRules) {
  BezierChain chain;
  chain.SetView(100, 100);
  // Dragging the incoming handle of anchor 1 straight up leaves the outgoing handle
  // straight below the anchor at its old distance.
  ASSERT_TRUE(chain.Press(0.0, 0.0));
  EXPECT_EQ(chain.GetSelected(), 0);
  const double distance = std::hypot(0.1, 0.1);
  ASSERT_TRUE(chain.Drag(0.1, 0.0));
  const std::vector<CurvePoint>& p = chain.GetPoints();
  EXPECT_NEAR(p[2].x, 0.1, 1e-6);
  EXPECT_NEAR(p[2].y, 0.1 + distance, 1e-6);

  // Moving an anchor carries its handles.
  ASSERT_TRUE(chain.Press(0.4, 0.4));
  ASSERT_TRUE(chain.Drag(0.45, 0.35));
  EXPECT_NEAR(chain.GetPoints()[3].x, 0.35, 1e-6);
  EXPECT_NEAR(chain.GetPoints()[5].y, 0.45, 1e-6);

  // Insert mode adds an anchor with handles 25 pixels above and below, before the group
  // of the first point to its right; it refuses once the chain holds more than 996.
  chain.SetEditMode(BezierChain::kInsert);
  ASSERT_TRUE(chain.Press(0.25, 0.8));
  ASSERT_EQ(chain.GetPoints().size(), 9u);
  EXPECT_EQ(chain.GetSelected(), 4);
  EXPECT_NEAR(chain.GetPoints()[3].y, 0.55, 1e-6);
  EXPECT_NEAR(chain.GetPoints()[5].y, 1.05, 1e-6);
  std::vector<CurvePoint> many(999, CurvePoint{0.0f, 0.0f});
  chain.SetPoints(many);
  EXPECT_FALSE(chain.Press(0.6, 0.6));
  EXPECT_EQ(chain.GetPoints().size(), 999u);

  // Remove mode takes an anchor away with its two handles.
  BezierChain other;
  other.SetView(100, 100);
  other.SetEditMode(BezierChain::kRemove);
  ASSERT_TRUE(other.Press(0.4, 0.4));
  EXPECT_EQ(other.GetPoints().size(), 3u);
}

}  // namespace
