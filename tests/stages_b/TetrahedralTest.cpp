/*
 * Checks tetrahedral() on a table with 5 points per edge. An input is scaled by N - 1 = 4 into a
 * cell base and fractions, and the result blends four corner entries chosen by the order of the
 * fractions, with weights 1 - hi, hi - mid, mid - lo and lo. The tests cover all six orderings,
 * exact entries at grid points and for out-of-range, infinite and NaN inputs, and continuity where
 * fractions tie.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "stages/Process3DLUTTetrahedral.h"

namespace {

constexpr int N = 5;  // small grid; last index 4

// Each test passes its own seed, so its entries are fixed; every entry lies in [0, 1).
std::vector<orva_vec3<float>> randomTable(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  std::vector<orva_vec3<float>> t(N * N * N);
  for (auto& e : t) e = {dist(rng), dist(rng), dist(rng)};
  return t;
}

// Red is the slowest index, matching the layout that tetrahedral() is given.
const orva_vec3<float>& entry(const std::vector<orva_vec3<float>>& t, int r, int g, int b) {
  return t[size_t((r * N + g) * N + b)];
}

// The tetrahedron of each ordering of the fractions: the corners after the
// base step along the largest fraction, then along the two largest.
struct Ordering {
  const char* name;
  float fR, fG, fB;
  // p1 is the step along the largest fraction, and p2 the step along the two largest.
  int p1[3], p2[3];
};

const Ordering kOrderings[] = {
    {"R>G>B", 0.7f, 0.4f, 0.1f, {1, 0, 0}, {1, 1, 0}},
    {"R>B>G", 0.7f, 0.1f, 0.4f, {1, 0, 0}, {1, 0, 1}},
    {"B>R>G", 0.4f, 0.1f, 0.7f, {0, 0, 1}, {1, 0, 1}},
    {"G>R>B", 0.4f, 0.7f, 0.1f, {0, 1, 0}, {1, 1, 0}},
    {"G>B>R", 0.1f, 0.7f, 0.4f, {0, 1, 0}, {0, 1, 1}},
    {"B>G>R", 0.1f, 0.4f, 0.7f, {0, 0, 1}, {0, 1, 1}},
};

TEST(Tetrahedral, EachOrderingUsesItsTetrahedron) {
  const auto table = randomTable(7);
  const int base[3] = {1, 2, 0};
  for (const Ordering& o : kOrderings) {
    SCOPED_TRACE(o.name);
    const float f[3] = {o.fR, o.fG, o.fB};
    // For R>G>B with base (1, 2, 0), s = (1.7/4, 2.4/4, 0.1/4) = (0.425, 0.6, 0.025).
    LutColour s{(float(base[0]) + f[0]) / float(N - 1), (float(base[1]) + f[1]) / float(N - 1),
                (float(base[2]) + f[2]) / float(N - 1)};
    float hi = std::max({f[0], f[1], f[2]}), lo = std::min({f[0], f[1], f[2]});
    float mid = f[0] + f[1] + f[2] - hi - lo;
    const auto& t0 = entry(table, base[0], base[1], base[2]);
    const auto& t1 = entry(table, base[0] + o.p1[0], base[1] + o.p1[1], base[2] + o.p1[2]);
    const auto& t2 = entry(table, base[0] + o.p2[0], base[1] + o.p2[1], base[2] + o.p2[2]);
    const auto& t3 = entry(table, base[0] + 1, base[1] + 1, base[2] + 1);
    // The weights sum to 1; for R>G>B they are 0.3, 0.3, 0.3 and 0.1.
    auto expect = [&](float a, float b, float c, float d) {
      return (1 - hi) * a + (hi - mid) * b + (mid - lo) * c + lo * d;
    };
    LutColour m = tetrahedral(table.data(), N, s);
    // The tolerance covers rounding in s, since the stage derives the fractions back from the
    // divided value.
    EXPECT_NEAR(m.r, expect(t0.r, t1.r, t2.r, t3.r), 2e-6f);
    EXPECT_NEAR(m.g, expect(t0.g, t1.g, t2.g, t3.g), 2e-6f);
    EXPECT_NEAR(m.b, expect(t0.b, t1.b, t2.b, t3.b), 2e-6f);
  }
}

TEST(Tetrahedral, GridPointsAndOutOfRangeReturnEntriesExactly) {
  const auto table = randomTable(11);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The expected index is value * 4 clamped to [0, 4]; NaN reads index 0, and each channel is
  // clamped on its own, as "mixed" shows.
  struct Case {
    const char* name;
    LutColour s;
    int r, g, b;
  } cases[] = {
      {"centre", {0.5f, 0.5f, 0.5f}, 2, 2, 2},
      {"grid point", {0.25f, 0.75f, 0.0f}, 1, 3, 0},
      {"one", {1.0f, 1.0f, 1.0f}, 4, 4, 4},
      {"above one", {3.0f, 1.5f, inf}, 4, 4, 4},
      {"negative", {-0.5f, -1e-9f, -inf}, 0, 0, 0},
      {"NaN", {nan, nan, nan}, 0, 0, 0},
      {"mixed", {nan, 2.0f, 0.5f}, 0, 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LutColour m = tetrahedral(table.data(), N, c.s);
    const auto& e = entry(table, c.r, c.g, c.b);
    EXPECT_EQ(m.r, e.r);
    EXPECT_EQ(m.g, e.g);
    EXPECT_EQ(m.b, e.b);
  }
}

TEST(Tetrahedral, TiesMatchTheLimitFromEitherSide) {
  const auto table = randomTable(3);
  const float step = 1.0f / float(N - 1);
  const float eps = 1e-4f;
  struct Tie {
    const char* name;
    float fR, fG, fB;
    int moved;  // channel nudged to either side
  } ties[] = {
      {"fR = fG", 0.5f, 0.5f, 0.2f, 0},
      {"fG = fB", 0.3f, 0.6f, 0.6f, 1},
      {"fR = fB", 0.6f, 0.1f, 0.6f, 2},
      {"all equal", 0.4f, 0.4f, 0.4f, 0},
      {"zero ties", 0.0f, 0.0f, 0.7f, 0},
  };
  for (const Tie& t : ties) {
    SCOPED_TRACE(t.name);
    float f[3] = {t.fR, t.fG, t.fB};
    auto at = [&](float delta) {
      float g[3] = {f[0], f[1], f[2]};
      g[t.moved] += delta;
      // The base cell is (1, 2, 1). For "zero ties" the negative nudge moves red to 0.9999 of a
      // step, into the neighbouring cell, so continuity across cells is checked as well.
      return tetrahedral(table.data(), N, {(1 + g[0]) * step, (2 + g[1]) * step, (1 + g[2]) * step});
    };
    LutColour tie = at(0), below = at(-eps), above = at(eps);
    for (auto member : {&LutColour::r, &LutColour::g, &LutColour::b}) {
      // Entries lie in [0, 1), so a continuous blend moves by far less than 1e-3 when one fraction
      // shifts by 1e-4.
      EXPECT_NEAR(tie.*member, below.*member, 1e-3f);
      EXPECT_NEAR(tie.*member, above.*member, 1e-3f);
    }
  }
}

}  // namespace
