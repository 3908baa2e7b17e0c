// Gate-weave pattern: measured first frames and the statistics of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "model/FilmWeavePattern.h"

namespace {

// Checks the two gate-weave tables, X and Y, against their measured first eight frames, extremes,
// RMS spread and five-frame cycle means. It then checks that Y's jitter around its five-frame
// cycle is about 0.19, and that neither table repeats a value between neighbouring frames or
// reaches an extreme more than once.
struct WeaveCase {
  const char* name;
  const float* table;
  float first[8];
  float minimum, maximum;
  double deviation;
  double cycleMeans[5];
  double cycleTolerance;
};

const WeaveCase kCases[] = {
    {"X", kFilmWeaveX, {0.0f, -0.0287195f, 0.0439124f, -0.245333f, -0.515109f, -0.136691f, 0.112821f, 0.588346f},
     -0.515109f, 0.633268f, 0.2083, {0, 0, 0, 0, 0}, 0.025},
    {"Y", kFilmWeaveY, {0.0f, -0.644018f, 0.0862062f, -0.480933f, -0.120459f, -0.371435f, -0.584692f, 0.217676f},
     -0.698462f, 0.791528f, 0.3231, {-0.040, -0.287, 0.386, -0.259, 0.200}, 0.0005},
};

// Averages the entries residue, residue + 5, and so on, dividing by the integer count
// kFilmWeaveLength / 5.
double cycleMean(const float* t, int residue) {
  double sum = 0;
  for (int i = residue; i < kFilmWeaveLength; i += 5) sum += t[i];
  return sum / (kFilmWeaveLength / 5);
}

TEST(WeavePattern, FirstFramesRangeSumAndSpread) {
  for (const WeaveCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.table[i], c.first[i]) << i;
    EXPECT_EQ(*std::min_element(c.table, c.table + kFilmWeaveLength), c.minimum);
    EXPECT_EQ(*std::max_element(c.table, c.table + kFilmWeaveLength), c.maximum);
    float sum = 0.0f;
    for (int i = 0; i < kFilmWeaveLength; ++i) sum += c.table[i];
    // A near-zero sum means the mean is about zero, so the RMS below is the standard deviation.
    EXPECT_NEAR(sum, 0.0f, 2e-6f);
    double square = 0;
    for (int i = 0; i < kFilmWeaveLength; ++i) square += double(c.table[i]) * c.table[i];
    EXPECT_NEAR(std::sqrt(square / kFilmWeaveLength), c.deviation, 5e-4);
    // X has no cycle, with every residue averaging 0 within 0.025; Y's five means are pinned to
    // within 0.0005.
    for (int r = 0; r < 5; ++r) EXPECT_NEAR(cycleMean(c.table, r), c.cycleMeans[r], c.cycleTolerance) << "residue " << r;
  }
}

TEST(WeavePattern, VerticalJitterAroundTheCycleIsAbout019) {
  double square = 0;
  for (int i = 0; i < kFilmWeaveLength; ++i) {
    double d = kFilmWeaveY[i] - cycleMean(kFilmWeaveY, i % 5);
    square += d * d;
  }
  // Removing Y's cycle means leaves about 0.19 of its 0.3231 total RMS.
  EXPECT_NEAR(std::sqrt(square / kFilmWeaveLength), 0.19, 0.01);
}

TEST(WeavePattern, NeighbouringFramesDoNotRepeat) {
  // A clamp-heavy generator would leave runs of equal values at the extremes.
  for (const float* t : {kFilmWeaveX, kFilmWeaveY}) {
    int equalNeighbours = 0;
    for (int i = 1; i < kFilmWeaveLength; ++i) equalNeighbours += t[i] == t[i - 1];
    EXPECT_EQ(equalNeighbours, 0);
    int atExtremes = 0;
    float lo = *std::min_element(t, t + kFilmWeaveLength), hi = *std::max_element(t, t + kFilmWeaveLength);
    for (int i = 0; i < kFilmWeaveLength; ++i) atExtremes += (t[i] == lo || t[i] == hi);
    // Exactly two: the minimum and the maximum each occur once.
    EXPECT_EQ(atExtremes, 2);
  }
}

}  // namespace
