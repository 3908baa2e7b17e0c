// The committed, embedded film data is exactly what the generator produces,
// and the generator's curve helpers keep their promises.
#include <gtest/gtest.h>

#include <cstring>

#include "FilmDataFiles.h"
#include "model/FilmStockData.h"
#include "model/FilmWeavePattern.h"
#include "GrainCurves.h"
#include "ToneCurve.h"
#include "WeavePattern.h"

namespace {

// Compares raw bits rather than values, so 0.0 and -0.0 differ and identical NaN bit patterns
// match, which == would not allow.
bool sameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

TEST(Generator, ReproducesTheEmbeddedGrainCurves) {
  std::vector<float> payload = filmgen::grainCurvesPayload();
  // Four stocks times seven curves times 128 samples gives 3584 floats.
  ASSERT_EQ(payload.size(), 4u * 7u * 128u);
  // The order here must match the payload: stock by stock, each as domain, three sigmas, then
  // three intra-channel correlations.
  const std::vector<float>* embedded[] = {
      &Kodak_Vision3_500T_grain_domain, &Kodak_Vision3_500T_grain_sigma_red, &Kodak_Vision3_500T_grain_sigma_green,
      &Kodak_Vision3_500T_grain_sigma_blue, &Kodak_Vision3_500T_grain_intraCorrelation_red_green,
      &Kodak_Vision3_500T_grain_intraCorrelation_green_blue, &Kodak_Vision3_500T_grain_intraCorrelation_blue_red,
      &Kodak_Vision3_200T_grain_domain, &Kodak_Vision3_200T_grain_sigma_red, &Kodak_Vision3_200T_grain_sigma_green,
      &Kodak_Vision3_200T_grain_sigma_blue, &Kodak_Vision3_200T_grain_intraCorrelation_red_green,
      &Kodak_Vision3_200T_grain_intraCorrelation_green_blue, &Kodak_Vision3_200T_grain_intraCorrelation_blue_red,
      &Kodak_Vision3_50D_grain_domain, &Kodak_Vision3_50D_grain_sigma_red, &Kodak_Vision3_50D_grain_sigma_green,
      &Kodak_Vision3_50D_grain_sigma_blue, &Kodak_Vision3_50D_grain_intraCorrelation_red_green,
      &Kodak_Vision3_50D_grain_intraCorrelation_green_blue, &Kodak_Vision3_50D_grain_intraCorrelation_blue_red,
      &Kodak_Vision3_250D_grain_domain, &Kodak_Vision3_250D_grain_sigma_red, &Kodak_Vision3_250D_grain_sigma_green,
      &Kodak_Vision3_250D_grain_sigma_blue, &Kodak_Vision3_250D_grain_intraCorrelation_red_green,
      &Kodak_Vision3_250D_grain_intraCorrelation_green_blue, &Kodak_Vision3_250D_grain_intraCorrelation_blue_red,
  };
  for (size_t k = 0; k < std::size(embedded); ++k) {
    ASSERT_EQ(embedded[k]->size(), 128u);
    // Curve k starts at float k * 128; e.g. the 200T domain, k = 7, starts at 896.
    EXPECT_TRUE(sameBits(embedded[k]->data(), payload.data() + k * 128, 128)) << "curve " << k;
  }
}

TEST(Generator, ReproducesTheEmbeddedPrintLooks) {
  std::vector<float> payload = filmgen::printLooksPayload();
  const PrintLookTable* embedded[] = {&k_premiereLUT,       &k_classicLUT,   &k_liveLUT,   &k_reversalLUT,
                                      &k_bleachbypassLUT,   &k_bleachbypassD3LUT, &k_classicD3LUT, &k_liveD3LUT,
                                      &k_premiereD3LUT,     &k_reversalD3LUT};
  // 35937 is 33 cubed grid entries, each with three floats, giving 107811 floats per table.
  const size_t perTable = 35937u * 3u;
  // The payload's table order must follow this array, where the D3 tables follow bleachbypass in
  // their own order.
  ASSERT_EQ(payload.size(), std::size(embedded) * perTable);
  for (size_t k = 0; k < std::size(embedded); ++k) {
    ASSERT_EQ(embedded[k]->size(), 35937u);
    // The table's entries are read as one run of r, g, b floats starting at the first entry's r.
    EXPECT_TRUE(sameBits(&embedded[k]->front().r, payload.data() + k * perTable, perTable)) << "table " << k;
  }
}

TEST(Generator, ReproducesTheCompiledWeavePattern) {
  filmgen::WeavePattern pattern = filmgen::makeWeavePattern();
  // Both axes are compared over the compiled length, kFilmWeaveLength floats each.
  EXPECT_TRUE(sameBits(pattern.x.data(), kFilmWeaveX, kFilmWeaveLength));
  EXPECT_TRUE(sameBits(pattern.y.data(), kFilmWeaveY, kFilmWeaveLength));
}

TEST(HermiteCurve, LimitsSlopesSoEveryPieceStaysMonotone) {
  // A wished mid slope far above three times the smaller secant would
  // overshoot; the curve must still never decrease.
  filmgen::HermiteCurve3 curve({0.0, 0.5, 1.0}, {0.0, 0.6, 0.62}, {5.0, 40.0, 5.0});
  // The sampling runs from -0.09 to 1.10 in 0.01 steps, past both end knots, starting from the
  // value at -0.1. The secants are 1.2 and 0.04, so the wished mid slope of 40 is far above 0.12.
  double previous = curve(-0.1);
  for (int i = -9; i <= 110; ++i) {
    double v = curve(i / 100.0);
    EXPECT_GE(v, previous) << i;
    previous = v;
  }
  // Limiting slopes must not move the knots themselves; the curve still passes exactly through
  // them.
  EXPECT_DOUBLE_EQ(curve(0.5), 0.6);
  EXPECT_DOUBLE_EQ(curve(1.0), 0.62);
  // Beyond the last knot the curve continues on a line with the slope the curve settled on, which
  // need not be the wished 5.
  EXPECT_NEAR(curve(1.1), 0.62 + 0.1 * curve.slope(2), 1e-12);  // linear beyond the knots
}

TEST(SoftClamp, IsIdentityInsideAndBoundedOutside) {
  // Each pair is input and expected output; every input lies more than 0.01 inside both bounds and
  // must come back unchanged.
  const double cases[][2] = {{0.5, 0.5}, {0.02, 0.02}, {0.93, 0.93}};
  for (auto [in, out] : cases) EXPECT_DOUBLE_EQ(filmgen::softClamp(in, 0.0, 0.9478, 0.01), out);
  // Includes both bounds and values far outside them; the result must stay in [0, 0.9478], the
  // same ceiling PrintLookTest applies to the tables.
  for (double v : {-5.0, -0.01, 0.0, 0.9478, 3.0}) {
    double c = filmgen::softClamp(v, 0.0, 0.9478, 0.01);
    EXPECT_GE(c, 0.0) << v;
    EXPECT_LE(c, 0.9478) << v;
  }
}

}  // namespace
