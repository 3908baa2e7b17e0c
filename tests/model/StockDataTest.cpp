// Negative-stock data: the measured small vectors, names, the shared grain
// domain and the properties of the grain curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/FilmStockData.h"
#include "model/LogEncoding.h"

namespace {

// Checks the measured per-stock film data against fixed values. Three-entry blur, sharpen and
// halation vectors and five-entry grain filters must match exactly. Index lookups must return the
// stocks' own global vectors. The 128-entry grain curves must share one increasing domain and show
// the stated plateau, peak, end and mean properties. Case tables pair each global with its
// expected numbers, and the grain tables index kStocks by position, so stock 0 is 500T through
// stock 3 is 250D, the same order the accessor uses.
struct SmallVectorCase {
  const char* name;
  // A reference, so each case reads the global vector itself; binding takes only the vector's
  // address and does not need that vector to be constructed first.
  const std::vector<float>& actual;
  // Three entries for the per-channel vectors, five for the grain filters.
  std::vector<float> expected;
};

const SmallVectorCase kSmallVectors[] = {
    {"500T blurSigma", Kodak_Vision3_500T_blurSigma, {1.0068043f, 0.79068345f, 0.69776005f}},
    {"500T sharpSigma", Kodak_Vision3_500T_sharpSigma, {10.427812f, 10.766999f, 10.310452f}},
    {"500T sharpScalar", Kodak_Vision3_500T_sharpScalar, {0.1914669f, 0.18508399f, 0.17220777f}},
    {"500T halation_gain", Kodak_Vision3_500T_halation_gain, {0.13816935f, 0.07667182f, 0.044825897f}},
    {"500T halation_sigma", Kodak_Vision3_500T_halation_sigma, {6.1005025f, 6.1005025f, 6.1005025f}},
    {"200T blurSigma", Kodak_Vision3_200T_blurSigma, {1.0449142f, 0.78356737f, 0.6875856f}},
    {"200T sharpSigma", Kodak_Vision3_200T_sharpSigma, {9.041005f, 9.694234f, 9.100028f}},
    {"200T sharpScalar", Kodak_Vision3_200T_sharpScalar, {0.22590514f, 0.19460651f, 0.18378773f}},
    {"200T halation_gain", Kodak_Vision3_200T_halation_gain, {0.08551004f, 0.055340126f, 0.036128834f}},
    {"200T halation_sigma", Kodak_Vision3_200T_halation_sigma, {6.2663317f, 6.6582913f, 7.170854f}},
    {"50D blurSigma", Kodak_Vision3_50D_blurSigma, {0.99848f, 0.776949f, 0.74049276f}},
    {"50D sharpSigma", Kodak_Vision3_50D_sharpSigma, {9.371576f, 12.620653f, 14.361677f}},
    {"50D sharpScalar", Kodak_Vision3_50D_sharpScalar, {0.22815724f, 0.11238016f, 0.11344842f}},
    {"50D halation_gain", Kodak_Vision3_50D_halation_gain, {0.06558773f, 0.03770884f, 0.032043245f}},
    {"50D halation_sigma", Kodak_Vision3_50D_halation_sigma, {6.9346733f, 7.688442f, 8.291457f}},
    {"250D blurSigma", Kodak_Vision3_250D_blurSigma, {1.0187958f, 0.7649307f, 0.6934139f}},
    {"250D sharpSigma", Kodak_Vision3_250D_sharpSigma, {11.56145f, 15.008346f, 12.059928f}},
    {"250D sharpScalar", Kodak_Vision3_250D_sharpScalar, {0.13319993f, 0.08566547f, 0.07294597f}},
    {"250D halation_gain", Kodak_Vision3_250D_halation_gain, {0.097331576f, 0.05204315f, 0.034235794f}},
    {"250D halation_sigma", Kodak_Vision3_250D_halation_sigma, {6.4623117f, 6.9296484f, 8.0f}},
    {"500T grain_filter_red", Kodak_Vision3_500T_grain_filter_red, {0.6997915f, 1.5669593f, 4.074986f, -0.018179895f, 1.5812566f}},
    {"500T grain_filter_green", Kodak_Vision3_500T_grain_filter_green, {0.7174798f, 1.5854601f, 1.4721382f, -0.05206005f, 1.6372769f}},
    {"500T grain_filter_blue", Kodak_Vision3_500T_grain_filter_blue, {0.844026f, 1.6778227f, 0.8439524f, 0.08006562f, 1.6127288f}},
    {"200T grain_filter_red", Kodak_Vision3_200T_grain_filter_red, {0.674686f, 1.477856f, 1.2670236f, -0.07969226f, 1.5583956f}},
    {"200T grain_filter_green", Kodak_Vision3_200T_grain_filter_green, {0.6883799f, 1.5572301f, 1.2794163f, -0.06468328f, 1.622449f}},
    {"200T grain_filter_blue", Kodak_Vision3_200T_grain_filter_blue, {0.7981814f, 1.6911423f, 0.79818785f, 0.09019027f, 1.6219463f}},
    {"50D grain_filter_red", Kodak_Vision3_50D_grain_filter_red, {0.6505267f, 1.5338824f, 0.65053487f, 0.046643406f, 1.4922419f}},
    {"50D grain_filter_green", Kodak_Vision3_50D_grain_filter_green, {0.65875494f, 1.5379723f, 1.6014102f, -0.011381922f, 1.5508006f}},
    {"50D grain_filter_blue", Kodak_Vision3_50D_grain_filter_blue, {0.75941974f, 1.6281912f, 0.7594072f, 0.10304876f, 1.5344973f}},
    {"250D grain_filter_red", Kodak_Vision3_250D_grain_filter_red, {0.6610704f, 1.4640127f, 1.1732886f, -0.05618661f, 1.5208812f}},
    {"250D grain_filter_green", Kodak_Vision3_250D_grain_filter_green, {0.67752975f, 1.5683597f, 5.322977f, -0.010998062f, 1.5767436f}},
    {"250D grain_filter_blue", Kodak_Vision3_250D_grain_filter_blue, {0.7686017f, 1.6281028f, 0.7686282f, 0.080939494f, 1.5609739f}},
};

TEST(StockSmallVectors, HoldTheMeasuredValuesExactly) {
  for (const SmallVectorCase& c : kSmallVectors) {
    SCOPED_TRACE(c.name);
    // ASSERT returns from the whole test, so a length mismatch also skips every later case, but it
    // keeps the loop below from reading past the shorter vector.
    ASSERT_EQ(c.actual.size(), c.expected.size());
    // Exact float comparison, so any change in a stored constant's last bit fails.
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(c.actual[i], c.expected[i]) << "entry " << i;
  }
}

TEST(StockNames, AreTheChoiceLabels) {
  EXPECT_EQ(KODAK_VISON3_500T_name, "500T");
  EXPECT_EQ(KODAK_VISON3_200T_name, "200T");
  EXPECT_EQ(KODAK_VISON3_50D_name, "50D");
}

TEST(StockAccessor, MapsIndicesToStocksAndRejectsOthers) {
  // The address comparisons show that the returned stock's members refer to the global vectors
  // themselves rather than to copies; negative or large indices outside 0 to 3 yield nullptr.
  ASSERT_NE(filmStockByIndex(0), nullptr);
  EXPECT_EQ(&filmStockByIndex(0)->blurSigma, &Kodak_Vision3_500T_blurSigma);
  EXPECT_EQ(&filmStockByIndex(1)->grainSigmaGreen, &Kodak_Vision3_200T_grain_sigma_green);
  EXPECT_EQ(&filmStockByIndex(2)->correlationBlueRed, &Kodak_Vision3_50D_grain_intraCorrelation_blue_red);
  EXPECT_EQ(&filmStockByIndex(3)->halationSigma, &Kodak_Vision3_250D_halation_sigma);  // no name, still selectable
  EXPECT_EQ(&filmStockByIndex(3)->grainFilterBlue, &Kodak_Vision3_250D_grain_filter_blue);
  for (int bad : {-1, 4, 1000}) EXPECT_EQ(filmStockByIndex(bad), nullptr) << bad;
}

// Per-stock grain curves, for tables of cases below.
struct StockCurves {
  const char* name;
  // Last index of the flat run at the start of the stock's sigma and correlation curves: entries 0
  // through plateauEnd are equal, so 29 means 30 equal entries.
  int plateauEnd;
  const std::vector<float>* domain;
  // Indexed red, green, blue; corr below holds the pairs red-green, green-blue, blue-red in that
  // order, and the case tables use the same channel index for both.
  const std::vector<float>* sigma[3];
  const std::vector<float>* corr[3];
};

// Order matters: the case tables' stock field indexes this array, and it follows the accessor's 0
// to 3 order.
const StockCurves kStocks[] = {
    {"500T", 29, &Kodak_Vision3_500T_grain_domain,
     {&Kodak_Vision3_500T_grain_sigma_red, &Kodak_Vision3_500T_grain_sigma_green, &Kodak_Vision3_500T_grain_sigma_blue},
     {&Kodak_Vision3_500T_grain_intraCorrelation_red_green, &Kodak_Vision3_500T_grain_intraCorrelation_green_blue,
      &Kodak_Vision3_500T_grain_intraCorrelation_blue_red}},
    {"200T", 31, &Kodak_Vision3_200T_grain_domain,
     {&Kodak_Vision3_200T_grain_sigma_red, &Kodak_Vision3_200T_grain_sigma_green, &Kodak_Vision3_200T_grain_sigma_blue},
     {&Kodak_Vision3_200T_grain_intraCorrelation_red_green, &Kodak_Vision3_200T_grain_intraCorrelation_green_blue,
      &Kodak_Vision3_200T_grain_intraCorrelation_blue_red}},
    {"50D", 29, &Kodak_Vision3_50D_grain_domain,
     {&Kodak_Vision3_50D_grain_sigma_red, &Kodak_Vision3_50D_grain_sigma_green, &Kodak_Vision3_50D_grain_sigma_blue},
     {&Kodak_Vision3_50D_grain_intraCorrelation_red_green, &Kodak_Vision3_50D_grain_intraCorrelation_green_blue,
      &Kodak_Vision3_50D_grain_intraCorrelation_blue_red}},
    {"250D", 31, &Kodak_Vision3_250D_grain_domain,
     {&Kodak_Vision3_250D_grain_sigma_red, &Kodak_Vision3_250D_grain_sigma_green, &Kodak_Vision3_250D_grain_sigma_blue},
     {&Kodak_Vision3_250D_grain_intraCorrelation_red_green, &Kodak_Vision3_250D_grain_intraCorrelation_green_blue,
      &Kodak_Vision3_250D_grain_intraCorrelation_blue_red}},
};

TEST(GrainDomain, IsSharedStrictlyIncreasingAndHoldsMeasuredEntries) {
  const std::vector<float>& domain = Kodak_Vision3_500T_grain_domain;
  ASSERT_EQ(domain.size(), 128u);
  // Vector equality compares values, so the stocks may hold separate vectors as long as every
  // entry matches 500T's.
  for (const StockCurves& s : kStocks) EXPECT_EQ(*s.domain, domain) << s.name;
  for (size_t i = 1; i < domain.size(); ++i) EXPECT_LT(domain[i - 1], domain[i]) << i;
  const std::pair<int, float> measured[] = {
      {0, 0.00050039706f}, {1, 0.09311819f}, {30, 0.10168021f}, {64, 0.28340244f}, {126, 0.98841923f}, {127, 1.0f}};
  for (auto [i, value] : measured) EXPECT_EQ(domain[size_t(i)], value) << "entry " << i;
  // Entry 0 encodes a slightly negative exposure, as the next test shows, so only entry 1 onward
  // lies above encoded black.
  EXPECT_GT(domain[1], densa4Encode(0.0f));  // first entry above black
}

TEST(GrainDomain, FollowsTheGeometricExposureRule) {
  const std::vector<float>& domain = Kodak_Vision3_500T_grain_domain;
  EXPECT_NEAR(domain[0], densa4Encode(-0.018f), 3e-7);
  for (int i = 1; i < 128; ++i) {
    // Entries 1 to 127 sample linear exposure geometrically: i = 1 gives 7.80432892e-05, i = 2
    // about 8.834e-05, each step multiplying by 1.13189507; the 3e-7 tolerance allows for float
    // rounding in the encoder.
    double linear = 7.80432892e-05 * std::pow(1.13189507, double(i - 1));
    EXPECT_NEAR(domain[size_t(i)], densa4Encode(float(linear)), 3e-7) << "entry " << i;
  }
  // Spacing: tiny near black, a constant ~0.0116 in the log segment.
  EXPECT_LT(domain[2] - domain[1], 1e-4f);
  // Only the top steps, entries 100 to 127, are checked for even spacing, each within 3e-4 of
  // 0.0116.
  for (int i = 101; i < 128; ++i) EXPECT_NEAR(domain[size_t(i)] - domain[size_t(i - 1)], 0.0116f, 3e-4f) << i;
}

struct SigmaCase {
  int stock;
  // atZero is the plateau value, peak the curve's largest entry and peakEntry its first index,
  // each per channel.
  float atZero[3];
  float peak[3];
  int peakEntry[3];
};

// Where the plateau holds the maximum, peak equals atZero and peakEntry is 0, because max_element
// returns the first largest entry; 250D is like this in every channel, and 500T and 200T in blue.
const SigmaCase kSigmaCases[] = {
    {0, {0.0071267f, 0.0084439f, 0.029812f}, {0.0097952f, 0.0093599f, 0.029812f}, {97, 97, 0}},
    {1, {0.004555781f, 0.0049528284f, 0.023648279f}, {0.008436174f, 0.010442021f, 0.023648279f}, {99, 99, 0}},
    {2, {0.004391805f, 0.0032033443f, 0.007356082f}, {0.005994642f, 0.0050786748f, 0.0085409805f}, {91, 91, 91}},
    {3, {0.008242671f, 0.009324014f, 0.017281843f}, {0.008242671f, 0.009324014f, 0.017281843f}, {0, 0, 0}},
};

TEST(GrainSigma, PlateauPeakAndFallToZero) {
  for (const SigmaCase& c : kSigmaCases) {
    const StockCurves& s = kStocks[c.stock];
    for (int ch = 0; ch < 3; ++ch) {
      SCOPED_TRACE(std::string(s.name) + " channel " + std::to_string(ch));
      const std::vector<float>& sigma = *s.sigma[ch];
      ASSERT_EQ(sigma.size(), 128u);
      // Exact equality across the whole plateau, not a tolerance.
      for (int i = 0; i <= s.plateauEnd; ++i) EXPECT_EQ(sigma[size_t(i)], c.atZero[ch]) << i;
      EXPECT_NE(sigma[size_t(s.plateauEnd + 1)], c.atZero[ch]);  // the plateau ends where stated
      auto largest = std::max_element(sigma.begin(), sigma.end());
      EXPECT_EQ(*largest, c.peak[ch]);
      EXPECT_EQ(largest - sigma.begin(), c.peakEntry[ch]);
      // The last entry, at domain value 1.0, must lie between 0 and 1e-12, so every curve falls to
      // zero at the top of the domain.
      EXPECT_LE(sigma[127], 1e-12f);
      EXPECT_GE(sigma[127], 0.0f);
      for (float v : sigma) EXPECT_GE(v, 0.0f);
    }
  }
}

// Second differences of the curves stay small: no kinks or steps.
TEST(GrainSigma, IsSmooth) {
  for (const StockCurves& s : kStocks)
    for (int ch = 0; ch < 3; ++ch) {
      const std::vector<float>& v = *s.sigma[ch];
      // The bound scales with each curve's own maximum: for 500T red, 0.02 × 0.0097952 gives about
      // 1.96e-4 allowed per second difference.
      float scale = *std::max_element(v.begin(), v.end());
      for (size_t i = 1; i + 1 < v.size(); ++i)
        EXPECT_LE(std::fabs(v[i + 1] - 2 * v[i] + v[i - 1]), 0.02f * scale) << s.name << " " << ch << " entry " << i;
    }
}

struct CorrelationCase {
  int stock;
  float atZero[3];
  float atEnd[3];
  float mean[3];
};

const CorrelationCase kCorrelationCases[] = {
    {0, {0.36994f, 0.2555f, 0.15057f}, {0.32068f, 0.23347f, 0.13105f}, {0.35914227f, 0.2253727f, 0.12763792f}},
    {1, {0.31485495f, 0.2529759f, 0.13057046f}, {0.23755674f, 0.1675509f, 0.15096435f}, {0.30283037f, 0.22056718f, 0.13992937f}},
    {2, {0.27759096f, 0.21790288f, 0.17747872f}, {0.40248078f, 0.21951558f, 0.15619868f}, {0.33360413f, 0.20958656f, 0.16302618f}},
    {3, {0.27042237f, 0.18267685f, 0.17284253f}, {0.23736952f, 0.16042404f, 0.12510751f}, {0.27787918f, 0.18553802f, 0.1542598f}},
};

TEST(GrainCorrelation, PlateausEndValuesAndExactSinglePrecisionMean) {
  for (const CorrelationCase& c : kCorrelationCases) {
    const StockCurves& s = kStocks[c.stock];
    for (int ch = 0; ch < 3; ++ch) {
      SCOPED_TRACE(std::string(s.name) + " pair " + std::to_string(ch));
      const std::vector<float>& corr = *s.corr[ch];
      ASSERT_EQ(corr.size(), 128u);
      for (int i = 0; i <= s.plateauEnd; ++i) EXPECT_EQ(corr[size_t(i)], c.atZero[ch]) << i;
      // Constant from some entry in 97..105 to the end.
      int constantFrom = 127;
      while (constantFrom > 0 && corr[size_t(constantFrom - 1)] == c.atEnd[ch]) --constantFrom;
      // constantFrom is the first entry of the trailing run equal to atEnd, found by walking back
      // from entry 127; a run shorter than 23 entries leaves it above 105 and fails the range
      // check.
      EXPECT_EQ(corr[127], c.atEnd[ch]);
      EXPECT_GE(constantFrom, 97);
      EXPECT_LE(constantFrom, 105);
      // The sum runs in float over the entries in index order, so the expected means are exactly
      // what this loop yields; summing in double or in another order would change the last bits
      // and fail the exact comparison.
      float sum = 0.0f;
      for (float v : corr) sum += v;
      EXPECT_EQ(sum / 128.0f, c.mean[ch]);
      for (float v : corr) {
        // Every correlation lies strictly between 0 and 1, with both ends excluded.
        EXPECT_GT(v, 0.0f);
        EXPECT_LT(v, 1.0f);
      }
    }
  }
}

}  // namespace
