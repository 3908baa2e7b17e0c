// The truncating (log-domain) and interpolating (linear-domain) lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "model/LogEncoding.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// T[i] = i, so a lookup returns the (fractional) position it read.
std::vector<float> ramp(size_t n) {
  std::vector<float> t(n);
  for (size_t i = 0; i < n; ++i) t[i] = float(i);
  return t;
}

TEST(TruncatingLookup, ReadsTheClampedTruncatedIndex) {
  const std::vector<float> table = ramp(kLogTableSize);
  struct Case {
    float v;
    int index;
  };
  const Case cases[] = {
      {-0.2f, 0},     {0.0f, 0},          {0.5f, 32767},  // 32767.5 truncated
      {1.0f, 65535},  {1.05f, 68811},     {2.0f, 68811},  {68810.9f / 65535.0f, 68810},
      {kNaN, 0},      {kInf, 68811},      {-kInf, 0},     {1e-9f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logTableIndex(c.v), c.index) << "v = " << c.v;
    EXPECT_EQ(lookupLog(table.data(), c.v), float(c.index)) << "v = " << c.v;
  }
}

TEST(InterpolatingLookup, ClampsAndBlends) {
  std::vector<float> table = ramp(kLinTableSize);
  // The last entry must never be read with any weight.
  table[kLUT18bSamplePoints] = 1e30f;
  struct Case {
    float v;
    float expected;  // read position
    float tolerance;
  };
  const Case cases[] = {
      {-1.0f, 0.0f, 0.0f},
      {0.0f, 0.0f, 0.0f},
      {1.0f, 262143.0f / 469.0f, 1e-3f},  // p = 558.940..., between T[558] and T[559]
      {469.0f, 262142.0f, 0.0f},
      {1000.0f, 262142.0f, 0.0f},
      {kNaN, 0.0f, 0.0f},
      {kInf, 262142.0f, 0.0f},
      {-kInf, 0.0f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(lookupLin(table.data(), c.v), c.expected, c.tolerance) << "v = " << c.v;
}

TEST(InterpolatingLookup, WeightsTheTwoNeighbours) {
  std::vector<float> table(kLinTableSize, 0.0f);
  table[558] = 10.0f;
  table[559] = 20.0f;
  // v = 1.0 sits 0.9403 of the way from entry 558 to entry 559.
  float x = 262143.0f / 469.0f - 558.0f;
  EXPECT_NEAR(lookupLin(table.data(), 1.0f), 10.0f * (1.0f - x) + 20.0f * x, 1e-3f);
  EXPECT_GT(lookupLin(table.data(), 1.0f), 19.0f);
}

}  // namespace
