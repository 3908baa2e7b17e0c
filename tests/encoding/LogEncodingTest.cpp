// Densa4 / Densa3 curves and the six conversion tables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/LogEncoding.h"

namespace {

// The six tables are built once for the whole suite and held through static pointers, so every
// test reads the same tables and none may change them.
class ConversionTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both vectors are sized before the builder runs because it writes through raw pointers; the
    // tests below index decode up to 68811 and encode up to 262143.
    decode = new std::vector<float>(kLogTableSize);
    encode = new std::vector<float>(kLinTableSize);
    makeLogEnDecoder(decode->data(), encode->data());
    d3ToD4 = new CSConversion;
    d4ToD3 = new CSConversion;
    linToD4 = new CSConversion;
    d3ToLin = new CSConversion;
    // Stale contents and flags must be replaced, not kept.
    d3ToD4->lut.assign(5, 7.0f);
    d3ToD4->bypass = true;
    linToD4->lut.assign(kLinTableSize + 10, 7.0f);
    // The outputs are passed in the order d3ToD4, d4ToD3, linToD4, d3ToLin, which every assertion
    // below assumes.
    makeLogEnDecoderD3(d3ToD4, d4ToD3, linToD4, d3ToLin);
  }
  static void TearDownTestSuite() {
    delete decode;
    delete encode;
    delete d3ToD4;
    delete d4ToD3;
    delete linToD4;
    delete d3ToLin;
  }
  static std::vector<float>* decode;
  static std::vector<float>* encode;
  static CSConversion *d3ToD4, *d4ToD3, *linToD4, *d3ToLin;
};
std::vector<float>* ConversionTables::decode = nullptr;
std::vector<float>* ConversionTables::encode = nullptr;
CSConversion* ConversionTables::d3ToD4 = nullptr;
CSConversion* ConversionTables::d4ToD3 = nullptr;
CSConversion* ConversionTables::linToD4 = nullptr;
CSConversion* ConversionTables::d3ToLin = nullptr;

// Log tables sample signal i / 65535, so index 65535 is signal 1.0 and the last index 68811 is
// about 1.05; each case has its own tolerance because the magnitudes range from thousandths to
// hundreds.
TEST_F(ConversionTables, EdgeEntriesHoldTheCurveValues) {
  struct Case {
    const char* what;
    float actual;
    float expected;
    float tolerance;
  };
  const Case cases[] = {
      {"decode[0], signal 0", (*decode)[0], -0.018057f, 1e-6f},
      {"decode[65535], signal 1.0", (*decode)[65535], 469.8f, 1e-3f},
      {"decode[68811], signal 1.05", (*decode)[68811], 801.98f, 1e-2f},
      {"encode[262143], linear 469", (*encode)[262143], 0.99984f, 1e-5f},
      {"d3ToD4[0]", d3ToD4->lut[0], 0.0065152f, 1e-6f},
  };
  // The streamed label names the failing entry, since one loop covers all cases.
  for (const Case& c : cases) EXPECT_NEAR(c.actual, c.expected, c.tolerance) << c.what;

  // Exact values: linear 0 takes log2(64) = 6, and Densa3 signal 0 decodes
  // on the straight segment.
  EXPECT_EQ((*encode)[0], 0.092864126f);
  EXPECT_EQ(d3ToLin->lut[0], -0.017290484f);
  // The Densa4-to-Densa3 table is clamped, so its first entry is exactly zero rather than a small
  // negative value.
  EXPECT_EQ(d4ToD3->lut[0], 0.0f);
}

// Only linToD4 is indexed by linear value and has 262144 entries; the other three are indexed by
// log signal with 68812, and none may be left in bypass.
TEST_F(ConversionTables, SizesAndFlags) {
  struct Case {
    const char* name;
    const CSConversion* table;
    size_t size;
    bool isLinRange;
  };
  const Case cases[] = {
      {"d3ToD4", d3ToD4, 68812, false},
      {"d4ToD3", d4ToD3, 68812, false},
      {"linToD4", linToD4, 262144, true},
      {"d3ToLin", d3ToLin, 68812, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.table->lut.size(), c.size) << c.name;
    EXPECT_EQ(c.table->isLinRange, c.isLinRange) << c.name;
    EXPECT_FALSE(c.table->bypass) << c.name;
  }
}

TEST_F(ConversionTables, LinToD4MatchesEncodeTableExactly) {
  ASSERT_EQ(linToD4->lut.size(), encode->size());
  // ASSERT stops at the first mismatch instead of reporting up to 262144 failures.
  for (size_t j = 0; j < encode->size(); ++j) ASSERT_EQ(linToD4->lut[j], (*encode)[j]) << "entry " << j;
}

TEST_F(ConversionTables, TablesFollowTheirSampling) {
  // Spot entries recomputed from the curves at the documented sample points.
  for (int i : {1, 1000, 32767, 65535, 68810}) {
    // EXPECT_EQ demands bit-equal floats, so these sample points must round the same way as the
    // tables'; i = 65535 gives s = 1.0 and i = 68810 about 1.04997.
    float s = float(i) / 65535.0f;
    EXPECT_EQ((*decode)[size_t(i)], densa4Decode(s)) << i;
    // d3ToD4 composes the two curves: Densa3 signal to linear, then linear to Densa4 signal.
    EXPECT_EQ(d3ToD4->lut[size_t(i)], densa4Encode(densa3Decode(s))) << i;
    EXPECT_EQ(d3ToLin->lut[size_t(i)], densa3Decode(s)) << i;
  }
  for (int j : {1, 559, 100000, 262142}) {
    // Multiplying before dividing fixes the rounding the exact comparison depends on; j = 559
    // gives 262171 / 262143, about 1.0001.
    float linear = (float(j) * 469.0f) / 262143.0f;
    EXPECT_EQ((*encode)[size_t(j)], densa4Encode(linear)) << j;
  }
}

TEST_F(ConversionTables, TablesAreMonotonicAndD4ToD3NeverNegative) {
  // decode and d3ToLin must rise strictly, while encode only must not fall, so equal neighbours
  // pass.
  for (size_t i = 1; i < decode->size(); ++i) ASSERT_GT((*decode)[i], (*decode)[i - 1]) << i;
  for (size_t j = 1; j < encode->size(); ++j) ASSERT_GE((*encode)[j], (*encode)[j - 1]) << j;
  for (size_t i = 1; i < d3ToLin->lut.size(); ++i) ASSERT_GT(d3ToLin->lut[i], d3ToLin->lut[i - 1]) << i;
  // d4ToD3 must never go below zero and never fall, which together allow a flat run at zero.
  for (size_t i = 0; i < d4ToD3->lut.size(); ++i) {
    ASSERT_GE(d4ToD3->lut[i], 0.0f) << i;
    if (i > 0) {
      ASSERT_GE(d4ToD3->lut[i], d4ToD3->lut[i - 1]) << i;
    }
  }
  // Above the clamp the table is the plain curve again.
  EXPECT_GT(d4ToD3->lut[65535], 0.5f);
}

TEST(LogCurves, KnownEncodings) {
  EXPECT_NEAR(densa4Encode(0.18f), 0.278396f, 2e-6f);
  EXPECT_NEAR(densa3Encode(0.18f), 0.391007f, 2e-6f);
  EXPECT_NEAR(densa3Decode(1.0f), 55.08f, 1e-3f);
  // Below the linear value of signal 0 the Densa4 encoding is clamped at 0.
  EXPECT_NEAR(densa4Encode(-0.018057f), 0.0f, 1e-6f);
  // Every linear value below the signal-0 point yields the same clamped code, so -5 and -0.02
  // encode identically, and even -1e30 gives a finite result.
  EXPECT_EQ(densa4Encode(-5.0f), densa4Encode(-0.02f));
  EXPECT_TRUE(std::isfinite(densa4Encode(-1e30f)));
}

TEST(LogCurves, EncodeInvertsDecode) {
  // Covers both Densa3 segments (the break lies near signal 0.0924).
  for (float s : {0.0f, 0.05f, 0.09f, 0.1f, 0.2f, 0.5f, 0.9f, 1.0f, 1.05f}) {
    EXPECT_NEAR(densa4Encode(densa4Decode(s)), s, 2e-5f) << s;
    // s = 1.05 checks that both curves also round-trip above signal 1.0.
    EXPECT_NEAR(densa3Encode(densa3Decode(s)), s, 2e-5f) << s;
  }
}

TEST(LogCurves, Densa3IsContinuousAtItsBreak) {
  // The two segments meet at linear ~0.010591.
  float below = densa3Encode(0.010590f);
  float above = densa3Encode(0.010592f);
  EXPECT_LT(below, above);
  EXPECT_NEAR(below, above, 1e-4f);
  // s is the code at the break; decoding 1e-4 either side must give nearly equal linear values, so
  // decoding has no jump there either.
  float s = densa3Encode(0.010591f);
  EXPECT_NEAR(densa3Decode(s - 1e-4f), densa3Decode(s + 1e-4f), 1e-4f);
}

}  // namespace
