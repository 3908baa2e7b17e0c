// Selecting stock data and print looks for a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "model/FilmStockData.h"
#include "plugin/RenderFilmSetup.h"

namespace {

// One negative stock index with the halation sigma table and detail kernel length that
// fillFilmLookConfig should pick for it at the 1920 width used below.
struct StockCase {
  int negStock;
  const std::vector<float>* halationSigma;
  uint16_t detailLength;
};

TEST(RenderFilmSetup, NegativeStockIndexSelectsDataSetAndKernelLength) {
  // Index 0 gets 73-tap detail filters and the other three get 97. The halation table is held by
  // pointer and compared by value.
  const StockCase cases[] = {{0, &Kodak_Vision3_500T_halation_sigma, 73},
                             {1, &Kodak_Vision3_200T_halation_sigma, 97},
                             {2, &Kodak_Vision3_50D_halation_sigma, 97},
                             {3, &Kodak_Vision3_250D_halation_sigma, 97}};
  for (const StockCase& c : cases) {
    FilmLookConfig config;
    GrainCurves grain;
    fillFilmLookConfig(config, c.negStock, 0, 0, 1920, grain);
    EXPECT_EQ(config.halationSigma, *c.halationSigma) << c.negStock;
    EXPECT_EQ(config.detailKernelLength, c.detailLength) << c.negStock;
    // Halation (25) and grain filter (15) lengths do not depend on the stock at this width. Each
    // of the three channels then gets kernels of exactly these lengths, plus one grain slope per
    // grain domain point.
    EXPECT_EQ(config.halationKernelLength, 25);
    EXPECT_EQ(config.grainFilterLength, 15);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(config.sharpKernels[ch].size(), c.detailLength);
      EXPECT_EQ(config.blurKernels[ch].size(), c.detailLength);
      EXPECT_EQ(config.halationKernels[ch].size(), 25u);
      EXPECT_EQ(config.intraFilter[ch].size(), 15u);
      EXPECT_EQ(grain.slopes[ch].size(), config.grainDomain.size());
    }
  }
}

// Four print stocks, each with a colour space, plus print stock 4 under two colour spaces, which
// must select different tables.
TEST(RenderFilmSetup, PrintLookFollowsStockAndGeneration) {
  struct Case {
    int printStock, colorSpace;
    const std::vector<orva_vec3<float>>* table;
  } cases[] = {{0, 0, &k_premiereLUT},      {1, 1, &k_classicLUT},       {2, 2, &k_liveD3LUT},
               {3, 3, &k_reversalD3LUT},    {4, 3, &k_bleachbypassD3LUT}, {4, 1, &k_bleachbypassLUT}};
  for (const Case& c : cases) {
    FilmLookConfig config;
    GrainCurves grain;
    fillFilmLookConfig(config, 0, c.printStock, c.colorSpace, 1920, grain);
    // The table is a 33-point lattice per axis, so 33 * 33 * 33 = 35937 entries, compared byte for
    // byte with the expected table.
    ASSERT_EQ(config.printLook.size(), 35937u);
    EXPECT_EQ(0, std::memcmp(config.printLook.data(), c.table->data(), 35937 * sizeof(orva_vec3<float>)))
        << c.printStock << "/" << c.colorSpace;
    EXPECT_EQ(config.lutSize, 33);
  }
}

// Each index just outside its range, above and below, must throw std::invalid_argument with its
// own message. Accepting one is reported by ADD_FAILURE, and any other exception type escapes and
// fails the test.
TEST(RenderFilmSetup, UnsupportedChoicesAreRejected) {
  struct Case {
    int neg, print, space;
    const char* message;
  } cases[] = {{4, 0, 0, "Unsupported NegStock."},   {-1, 0, 0, "Unsupported NegStock."},
               {0, 5, 0, "Unsupported PrintStock."}, {0, -1, 0, "Unsupported PrintStock."},
               {0, 0, 6, "Unsupported ColorSpaceTransform."}, {0, 0, -1, "Unsupported ColorSpaceTransform."}};
  for (const Case& c : cases) {
    FilmLookConfig config;
    GrainCurves grain;
    try {
      fillFilmLookConfig(config, c.neg, c.print, c.space, 1920, grain);
      ADD_FAILURE() << "accepted " << c.neg << "/" << c.print << "/" << c.space;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(RenderFilmSetup, GrainLinesReproduceTheSigmaCurveAndMeansAreSinglePrecision) {
  FilmLookConfig config;
  GrainCurves grain;
  fillFilmLookConfig(config, 0, 0, 0, 4608, grain);
  const auto& d = config.grainDomain;
  for (int c = 0; c < 3; ++c) {
    const auto& s = config.grainSigma[c];
    // Segment i's line, evaluated at the next domain point, must land on the sigma sample there
    // within 1e-6.
    for (size_t i = 0; i + 1 < d.size(); ++i) {
      EXPECT_NEAR(grain.slopes[c][i] * d[i + 1] + grain.intercepts[c][i], s[i + 1], 1e-6) << c << " " << i;
    }
    // There is one slope per domain point, and the last one copies the one before it, so the final
    // point reuses the last segment.
    EXPECT_EQ(grain.slopes[c].back(), grain.slopes[c][d.size() - 2]);
  }
  // These are compared with exact equality, so the means must be exactly these float values.
  EXPECT_EQ(config.meanIntraCorrelation[0], 0.35914227f);
  EXPECT_EQ(config.meanIntraCorrelation[1], 0.2253727f);
  EXPECT_EQ(config.meanIntraCorrelation[2], 0.12763792f);
}

TEST(RenderFilmSetup, KernelLengthsGrowOnlyAboveTheReferenceWidth) {
  FilmLookConfig config;
  GrainCurves grain;
  fillFilmLookConfig(config, 1, 0, 0, 9216, grain);
  // Scale 2 turns each length L into 2L + 1: 97 becomes 195, 25 becomes 51 and 15 becomes 31.
  EXPECT_FLOAT_EQ(config.resolutionScale, 2.0f);
  EXPECT_EQ(config.detailKernelLength, 195);
  EXPECT_EQ(config.halationKernelLength, 51);
  EXPECT_EQ(config.grainFilterLength, 31);
  EXPECT_EQ(config.sharpKernels[0].size(), 195u);
}

}  // namespace
