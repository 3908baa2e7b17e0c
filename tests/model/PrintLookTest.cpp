// Print-look tables: size and layout, the measured rows, flat corners of the
// D3 tables, output range, neutral-axis monotonicity and smoothness.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/FilmStockData.h"

namespace {

using Triple = std::array<float, 3>;

// Flat index on the 33-point grid with blue fastest: at(0,0,1) = 1, at(0,1,0) = 33, at(1,0,0) =
// 1089, at(16,16,16) = 17968, at(32,32,32) = 35936, the last entry.
int at(int r, int g, int b) { return (r * 33 + g) * 33 + b; }

// The d3 flag decides which tests apply to a table; the reference ties each name to the embedded
// table itself.
struct NamedTable {
  const char* name;
  const PrintLookTable& table;
  bool d3;
};

// All ten tables; the general range, monotonicity and smoothness tests walk this list.
const NamedTable kTables[] = {
    {"premiere", k_premiereLUT, false},       {"classic", k_classicLUT, false},
    {"live", k_liveLUT, false},               {"reversal", k_reversalLUT, false},
    {"bleachbypass", k_bleachbypassLUT, false}, {"premiereD3", k_premiereD3LUT, true},
    {"classicD3", k_classicD3LUT, true},      {"liveD3", k_liveD3LUT, true},
    {"reversalD3", k_reversalD3LUT, true},    {"bleachbypassD3", k_bleachbypassD3LUT, true},
};

// Compares each channel with float ==, so the expected literals must match the stored values
// exactly.
void expectEntry(const PrintLookTable& table, int index, const Triple& expected) {
  const orva_vec3<float>& e = table[size_t(index)];
  EXPECT_EQ(e.r, expected[0]) << "index " << index;
  EXPECT_EQ(e.g, expected[1]) << "index " << index;
  EXPECT_EQ(e.b, expected[2]) << "index " << index;
}

struct Generation4Rows {
  const PrintLookTable& table;
  Triple black, blueStep, greenStep, redStep, mid, white;
};

// Black, one step along each axis, mid-grey and white are checked for the five non-D3 tables.
TEST(PrintLookRows, Generation4TablesHoldTheMeasuredRows) {
  const Generation4Rows cases[] = {
      {k_premiereLUT, {0.020111f, 0.04947f, 0.08365f}, {0.021775f, 0.052964f, 0.105135f},
       {0.012024f, 0.058869f, 0.079759f}, {0.056626f, 0.057053f, 0.07393f}, {0.54313f, 0.532082f, 0.49723f},
       {0.802976f, 0.784588f, 0.768093f}},
      {k_classicLUT, {0.040543f, 0.052017f, 0.064957f}, {0.043259f, 0.054688f, 0.074524f},
       {0.039261f, 0.057449f, 0.065887f}, {0.062408f, 0.063293f, 0.072586f}, {0.489365f, 0.497772f, 0.481277f},
       {0.872665f, 0.89444f, 0.907867f}},
      {k_liveLUT, {0.073518f, 0.076814f, 0.086107f}, {0.074479f, 0.078416f, 0.095598f},
       {0.072053f, 0.080629f, 0.085145f}, {0.085771f, 0.0813f, 0.08809f}, {0.543313f, 0.561715f, 0.53521f},
       {0.8009f, 0.802182f, 0.805463f}},
      {k_reversalLUT, {0.050964f, 0.070496f, 0.07843f}, {0.052811f, 0.072998f, 0.09343f},
       {0.045624f, 0.077606f, 0.077423f}, {0.075912f, 0.075638f, 0.0755f}, {0.555542f, 0.542679f, 0.530045f},
       {0.825317f, 0.779434f, 0.780655f}},
      {k_bleachbypassLUT, {0.054551f, 0.068681f, 0.086686f}, {0.055726f, 0.070176f, 0.096605f},
       {0.048249f, 0.075013f, 0.086809f}, {0.074327f, 0.072816f, 0.082093f}, {0.537392f, 0.530861f, 0.507195f},
       {0.663676f, 0.655207f, 0.647684f}},
  };
  for (const Generation4Rows& c : cases) {
    ASSERT_EQ(c.table.size(), 35937u);
    expectEntry(c.table, at(0, 0, 0), c.black);
    expectEntry(c.table, at(0, 0, 1), c.blueStep);
    expectEntry(c.table, at(0, 1, 0), c.greenStep);
    expectEntry(c.table, at(1, 0, 0), c.redStep);
    expectEntry(c.table, at(16, 16, 16), c.mid);
    expectEntry(c.table, at(32, 32, 32), c.white);
  }
  // Blue varies fastest: (0,0,1) is vector index 1 and differs mainly in blue.
  const auto& first = k_premiereLUT[0];
  const auto& second = k_premiereLUT[1];
  // Moving one index changes blue by more than ten times as much as red, which holds only if index
  // 1 steps along blue.
  EXPECT_GT(second.b - first.b, 10 * std::fabs(second.r - first.r));
}

struct D3Rows {
  const PrintLookTable& table;
  Triple black, mid, white;
};

// The D3 tables share a constant black over the first three grid points on each axis, and the
// measured mid and white rows.
TEST(PrintLookRows, D3TablesHoldTheMeasuredRowsAndAFlatCorner) {
  const D3Rows cases[] = {
      {k_premiereD3LUT, {0.093996f, 0.117617f, 0.121874f}, {0.526452f, 0.513741f, 0.504036f}, {0.773663f, 0.769726f, 0.765957f}},
      {k_classicD3LUT, {0.123171f, 0.123873f, 0.118975f}, {0.509178f, 0.507546f, 0.501823f}, {0.762402f, 0.770214f, 0.768917f}},
      {k_liveD3LUT, {0.141695f, 0.142504f, 0.134676f}, {0.514183f, 0.514244f, 0.507454f}, {0.773602f, 0.777218f, 0.775891f}},
      {k_reversalD3LUT, {0.121096f, 0.127855f, 0.119066f}, {0.526146f, 0.524178f, 0.520745f}, {0.780392f, 0.772793f, 0.772641f}},
      {k_bleachbypassD3LUT, {0.097688f, 0.110155f, 0.106889f}, {0.541314f, 0.530556f, 0.519677f}, {0.732006f, 0.728603f, 0.723888f}},
  };
  for (const D3Rows& c : cases) {
    ASSERT_EQ(c.table.size(), 35937u);
    // All 27 points with coordinates 0 to 2 must equal the black row.
    for (int r = 0; r <= 2; ++r)
      for (int g = 0; g <= 2; ++g)
        for (int b = 0; b <= 2; ++b) expectEntry(c.table, at(r, g, b), c.black);
    expectEntry(c.table, at(16, 16, 16), c.mid);
    expectEntry(c.table, at(32, 32, 32), c.white);
    // The flat region ends at grid point 3 on each axis.
    for (int axis = 0; axis < 3; ++axis) {
      // Checks (3,0,0), (0,3,0) and (0,0,3) in turn.
      int p[3] = {0, 0, 0};
      p[axis] = 3;
      const auto& e = c.table[size_t(at(p[0], p[1], p[2]))];
      // Passes when at least one channel differs from black.
      EXPECT_FALSE(e.r == c.black[0] && e.g == c.black[1] && e.b == c.black[2]) << "axis " << axis;
    }
  }
}

TEST(PrintLookRows, Generation4TablesHaveNoFlatCorner) {
  for (const NamedTable& t : kTables) {
    if (t.d3) continue;
    // Counts how many of the same 27 corner points equal entry 0.
    int identical = 0;
    for (int r = 0; r <= 2; ++r)
      for (int g = 0; g <= 2; ++g)
        for (int b = 0; b <= 2; ++b) {
          const auto& e = t.table[size_t(at(r, g, b))];
          const auto& o = t.table[0];
          identical += (e.r == o.r && e.g == o.g && e.b == o.b);
        }
    // A count of 1 means only the origin matches itself, so the corner is not flat.
    EXPECT_EQ(identical, 1) << t.name;  // only (0,0,0) itself
  }
}

TEST(PrintLookTables, OutputsStayInRange) {
  for (const NamedTable& t : kTables) {
    // Every table must hold kPrintLookEntries entries before its values are scanned.
    ASSERT_EQ(t.table.size(), size_t(kPrintLookEntries)) << t.name;
    for (size_t i = 0; i < t.table.size(); ++i)
      for (float v : {t.table[i].r, t.table[i].g, t.table[i].b}) {
        // Values must be finite and in [0, 0.9478]; ASSERT stops at the first bad value in a
        // table.
        ASSERT_TRUE(std::isfinite(v)) << t.name << " " << i;
        ASSERT_GE(v, 0.0f) << t.name << " " << i;
        ASSERT_LE(v, 0.9478f) << t.name << " " << i;
      }
  }
}

TEST(PrintLookTables, NeutralAxisIsMonotone) {
  for (const NamedTable& t : kTables)
    for (int k = 1; k < 33; ++k) {
      // Walks the grey diagonal from (0,0,0) to (32,32,32), so 32 comparisons per channel per
      // table.
      const auto& lo = t.table[size_t(at(k - 1, k - 1, k - 1))];
      const auto& hi = t.table[size_t(at(k, k, k))];
      EXPECT_GE(hi.r, lo.r) << t.name << " step " << k;
      EXPECT_GE(hi.g, lo.g) << t.name << " step " << k;
      EXPECT_GE(hi.b, lo.b) << t.name << " step " << k;
    }
}

// Bound on |T[i+1] - 2 T[i] + T[i-1]| along every axis of every table: the
// looks bend gently, without kinks or ripples from the row corrections.
constexpr float kMaxSecondDifference = 0.03f;

// Each axis, with the other two coordinates fixed by a and b, gives 33 lines; k from 1 to 31 takes
// the second difference at every interior point. Only the worst value per table is reported.
TEST(PrintLookTables, AreSmoothAlongEachAxis) {
  for (const NamedTable& t : kTables) {
    float worst = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
      for (int a = 0; a < 33; ++a)
        for (int b = 0; b < 33; ++b)
          for (int k = 1; k < 32; ++k) {
            // Places step on the chosen axis and a and b on the next two axes in cyclic order; for
            // axis 1, p[1] = step, p[2] = a, p[0] = b.
            auto point = [&](int step) {
              int p[3];
              p[axis] = step;
              p[(axis + 1) % 3] = a;
              p[(axis + 2) % 3] = b;
              return t.table[size_t(at(p[0], p[1], p[2]))];
            };
            auto l = point(k - 1), m = point(k), h = point(k + 1);
            worst = std::max({worst, std::fabs(h.r - 2 * m.r + l.r), std::fabs(h.g - 2 * m.g + l.g),
                              std::fabs(h.b - 2 * m.b + l.b)});
          }
    EXPECT_LE(worst, kMaxSecondDifference) << t.name;
  }
}

// Look indices 0 to 4 are valid, e.g. 0 is premiere, 2 live, 4 bleachbypass, and the flag picks
// the D3 table.
TEST(PrintLookAccessor, SelectsByLookAndGeneration) {
  EXPECT_EQ(printLookByIndex(0, false), &k_premiereLUT);
  EXPECT_EQ(printLookByIndex(4, true), &k_bleachbypassD3LUT);
  EXPECT_EQ(printLookByIndex(4, false), &k_bleachbypassLUT);
  EXPECT_EQ(printLookByIndex(2, true), &k_liveD3LUT);
  // Out-of-range indices on either side return nullptr for both generations.
  for (int bad : {-1, 5}) {
    EXPECT_EQ(printLookByIndex(bad, false), nullptr);
    EXPECT_EQ(printLookByIndex(bad, true), nullptr);
  }
}

}  // namespace
