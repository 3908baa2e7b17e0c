// Definitions of the film data, in load order: per stock (500T, 200T, 50D,
// 250D) its fifteen vectors, then the ten print-look tables, then the names.
// Small vectors are the measured values; the 128-entry grain curves and the
// print-look tables come from the generated files embedded in the library.
#include "model/FilmStockData.h"

#include <cstddef>
#include <stdexcept>

#include "model/data/EmbeddedFilmData.h"

namespace {

// Samples per grain curve; the embedded block holds 4 stocks × 7 curves × 128 floats, 3584 in all.
constexpr size_t kGrainSamples = 128;
constexpr size_t kCurvesPerStock = 7;  // domain, three sigmas, three correlations

// Each enumerator is a curve's position within a stock's run of seven, matching the embedded
// block's layout.
enum GrainCurve : size_t { Domain, SigmaRed, SigmaGreen, SigmaBlue, CorrRedGreen, CorrGreenBlue, CorrBlueRed };

// Called while this file's globals are initialised, so an exception thrown here escapes static
// initialisation and the program ends through std::terminate.
std::vector<float> grainCurve(size_t stock, GrainCurve curve) {
  EmbeddedFloats all = embeddedGrainCurves();
  // Stock-major offset: stock 2 with CorrRedGreen (4) starts at (2 * 7 + 4) * 128 = 2304 and
  // copies floats 2304 to 2431.
  size_t first = (stock * kCurvesPerStock + curve) * kGrainSamples;
  // The count must match exactly, so a larger block is refused as well; the check runs before any
  // read.
  if (all.count != 4 * kCurvesPerStock * kGrainSamples) throw std::length_error("embedded grain curves are truncated");
  return std::vector<float>(all.data + first, all.data + first + kGrainSamples);
}

// Unpacks table `table` of ten, each stored flat as kPrintLookEntries RGB triples; like grainCurve
// it runs during static initialisation.
PrintLookTable printLook(size_t table) {
  EmbeddedFloats all = embeddedPrintLooks();
  // Table 9, the last, starts at float 9 * kFloatsPerTable.
  constexpr size_t kFloatsPerTable = size_t(kPrintLookEntries) * 3;
  if (all.count != 10 * kFloatsPerTable) throw std::length_error("embedded print looks are truncated");
  PrintLookTable out(kPrintLookEntries);
  const float* p = all.data + table * kFloatsPerTable;
  // Consecutive triples become one entry each, in file order.
  for (orva_vec3<float>& e : out) {
    e = {p[0], p[1], p[2]};
    p += 3;
  }
  return out;
}

}  // namespace

// Defines the seven grain curves of stock S, named by token pasting, from position `stock` of the
// embedded block; that position must agree with the stock's slot in filmStockByIndex.
#define EMULSA_GRAIN_CURVES(S, stock)                                                                    \
  const std::vector<float> Kodak_Vision3_##S##_grain_domain = grainCurve(stock, Domain);                 \
  const std::vector<float> Kodak_Vision3_##S##_grain_sigma_red = grainCurve(stock, SigmaRed);            \
  const std::vector<float> Kodak_Vision3_##S##_grain_sigma_green = grainCurve(stock, SigmaGreen);        \
  const std::vector<float> Kodak_Vision3_##S##_grain_sigma_blue = grainCurve(stock, SigmaBlue);          \
  const std::vector<float> Kodak_Vision3_##S##_grain_intraCorrelation_red_green = grainCurve(stock, CorrRedGreen);   \
  const std::vector<float> Kodak_Vision3_##S##_grain_intraCorrelation_green_blue = grainCurve(stock, CorrGreenBlue); \
  const std::vector<float> Kodak_Vision3_##S##_grain_intraCorrelation_blue_red = grainCurve(stock, CorrBlueRed);

// 500T
const std::vector<float> Kodak_Vision3_500T_blurSigma = {1.0068043f, 0.79068345f, 0.69776005f};
const std::vector<float> Kodak_Vision3_500T_sharpSigma = {10.427812f, 10.766999f, 10.310452f};
const std::vector<float> Kodak_Vision3_500T_sharpScalar = {0.1914669f, 0.18508399f, 0.17220777f};
const std::vector<float> Kodak_Vision3_500T_halation_gain = {0.13816935f, 0.07667182f, 0.044825897f};
const std::vector<float> Kodak_Vision3_500T_halation_sigma = {6.1005025f, 6.1005025f, 6.1005025f};
// Stock 0 of the embedded grain curves.
EMULSA_GRAIN_CURVES(500T, 0)
const std::vector<float> Kodak_Vision3_500T_grain_filter_red = {0.6997915f, 1.5669593f, 4.074986f, -0.018179895f, 1.5812566f};
// Each grain filter has five values, read by calcApproxIntraFilter as first sigma, first weight,
// second sigma, second weight and a gain on the normalised taps; sigmas are multiplied by
// resolutionScale and weights by its square root.
const std::vector<float> Kodak_Vision3_500T_grain_filter_green = {0.7174798f, 1.5854601f, 1.4721382f, -0.05206005f, 1.6372769f};
const std::vector<float> Kodak_Vision3_500T_grain_filter_blue = {0.844026f, 1.6778227f, 0.8439524f, 0.08006562f, 1.6127288f};

// 200T
const std::vector<float> Kodak_Vision3_200T_blurSigma = {1.0449142f, 0.78356737f, 0.6875856f};
const std::vector<float> Kodak_Vision3_200T_sharpSigma = {9.041005f, 9.694234f, 9.100028f};
const std::vector<float> Kodak_Vision3_200T_sharpScalar = {0.22590514f, 0.19460651f, 0.18378773f};
const std::vector<float> Kodak_Vision3_200T_halation_gain = {0.08551004f, 0.055340126f, 0.036128834f};
const std::vector<float> Kodak_Vision3_200T_halation_sigma = {6.2663317f, 6.6582913f, 7.170854f};
EMULSA_GRAIN_CURVES(200T, 1)
const std::vector<float> Kodak_Vision3_200T_grain_filter_red = {0.674686f, 1.477856f, 1.2670236f, -0.07969226f, 1.5583956f};
const std::vector<float> Kodak_Vision3_200T_grain_filter_green = {0.6883799f, 1.5572301f, 1.2794163f, -0.06468328f, 1.622449f};
const std::vector<float> Kodak_Vision3_200T_grain_filter_blue = {0.7981814f, 1.6911423f, 0.79818785f, 0.09019027f, 1.6219463f};

// 50D
const std::vector<float> Kodak_Vision3_50D_blurSigma = {0.99848f, 0.776949f, 0.74049276f};
const std::vector<float> Kodak_Vision3_50D_sharpSigma = {9.371576f, 12.620653f, 14.361677f};
const std::vector<float> Kodak_Vision3_50D_sharpScalar = {0.22815724f, 0.11238016f, 0.11344842f};
const std::vector<float> Kodak_Vision3_50D_halation_gain = {0.06558773f, 0.03770884f, 0.032043245f};
const std::vector<float> Kodak_Vision3_50D_halation_sigma = {6.9346733f, 7.688442f, 8.291457f};
EMULSA_GRAIN_CURVES(50D, 2)
const std::vector<float> Kodak_Vision3_50D_grain_filter_red = {0.6505267f, 1.5338824f, 0.65053487f, 0.046643406f, 1.4922419f};
const std::vector<float> Kodak_Vision3_50D_grain_filter_green = {0.65875494f, 1.5379723f, 1.6014102f, -0.011381922f, 1.5508006f};
const std::vector<float> Kodak_Vision3_50D_grain_filter_blue = {0.75941974f, 1.6281912f, 0.7594072f, 0.10304876f, 1.5344973f};

// 250D
const std::vector<float> Kodak_Vision3_250D_blurSigma = {1.0187958f, 0.7649307f, 0.6934139f};
const std::vector<float> Kodak_Vision3_250D_sharpSigma = {11.56145f, 15.008346f, 12.059928f};
const std::vector<float> Kodak_Vision3_250D_sharpScalar = {0.13319993f, 0.08566547f, 0.07294597f};
const std::vector<float> Kodak_Vision3_250D_halation_gain = {0.097331576f, 0.05204315f, 0.034235794f};
const std::vector<float> Kodak_Vision3_250D_halation_sigma = {6.4623117f, 6.9296484f, 8.0f};
EMULSA_GRAIN_CURVES(250D, 3)
const std::vector<float> Kodak_Vision3_250D_grain_filter_red = {0.6610704f, 1.4640127f, 1.1732886f, -0.05618661f, 1.5208812f};
const std::vector<float> Kodak_Vision3_250D_grain_filter_green = {0.67752975f, 1.5683597f, 5.322977f, -0.010998062f, 1.5767436f};
const std::vector<float> Kodak_Vision3_250D_grain_filter_blue = {0.7686017f, 1.6281028f, 0.7686282f, 0.080939494f, 1.5609739f};
#undef EMULSA_GRAIN_CURVES

// Print looks, in the order of the embedded file.
const PrintLookTable k_premiereLUT = printLook(0);
const PrintLookTable k_classicLUT = printLook(1);
const PrintLookTable k_liveLUT = printLook(2);
const PrintLookTable k_reversalLUT = printLook(3);
const PrintLookTable k_bleachbypassLUT = printLook(4);
// Indices 5 to 9 are the D3 tables, ordered bleach bypass, classic, live, premiere, reversal,
// unlike 0 to 4; printLookByIndex puts both generations back into one order by name.
const PrintLookTable k_bleachbypassD3LUT = printLook(5);
const PrintLookTable k_classicD3LUT = printLook(6);
const PrintLookTable k_liveD3LUT = printLook(7);
const PrintLookTable k_premiereD3LUT = printLook(8);
const PrintLookTable k_reversalD3LUT = printLook(9);

const std::string KODAK_VISON3_500T_name = "500T";
const std::string KODAK_VISON3_200T_name = "200T";
const std::string KODAK_VISON3_50D_name = "50D";

// Builds a FilmStockRefs from stock S's fifteen vectors in a fixed order that must match how
// FilmStockRefs takes them.
#define EMULSA_STOCK_REFS(S)                                                                                 \
  FilmStockRefs {                                                                                            \
    Kodak_Vision3_##S##_blurSigma, Kodak_Vision3_##S##_sharpSigma, Kodak_Vision3_##S##_sharpScalar,          \
        Kodak_Vision3_##S##_halation_gain, Kodak_Vision3_##S##_halation_sigma,                               \
        Kodak_Vision3_##S##_grain_domain, Kodak_Vision3_##S##_grain_sigma_red,                               \
        Kodak_Vision3_##S##_grain_sigma_green, Kodak_Vision3_##S##_grain_sigma_blue,                         \
        Kodak_Vision3_##S##_grain_intraCorrelation_red_green,                                                \
        Kodak_Vision3_##S##_grain_intraCorrelation_green_blue,                                               \
        Kodak_Vision3_##S##_grain_intraCorrelation_blue_red, Kodak_Vision3_##S##_grain_filter_red,           \
        Kodak_Vision3_##S##_grain_filter_green, Kodak_Vision3_##S##_grain_filter_blue                        \
  }

// The slot is the negStock index: 0 500T, 1 200T, 2 50D, 3 250D, the same numbers passed to
// EMULSA_GRAIN_CURVES. The array is built on first call from the globals above.
const FilmStockRefs* filmStockByIndex(int negStock) {
  static const FilmStockRefs stocks[kNegativeStockCount] = {EMULSA_STOCK_REFS(500T), EMULSA_STOCK_REFS(200T),
                                                            EMULSA_STOCK_REFS(50D), EMULSA_STOCK_REFS(250D)};
  // Indices outside the stocks give null.
  if (negStock < 0 || negStock >= kNegativeStockCount) return nullptr;
  return &stocks[negStock];
}
#undef EMULSA_STOCK_REFS

// Both arrays list premiere, classic, live, reversal, bleach bypass, so a printStock index names
// the same look in either generation and generation3 only chooses the D3 variant; out-of-range
// indices give null.
const PrintLookTable* printLookByIndex(int printStock, bool generation3) {
  static const PrintLookTable* const generation4Tables[kPrintLookCount] = {&k_premiereLUT, &k_classicLUT, &k_liveLUT,
                                                                           &k_reversalLUT, &k_bleachbypassLUT};
  static const PrintLookTable* const generation3Tables[kPrintLookCount] = {
      &k_premiereD3LUT, &k_classicD3LUT, &k_liveD3LUT, &k_reversalD3LUT, &k_bleachbypassD3LUT};
  if (printStock < 0 || printStock >= kPrintLookCount) return nullptr;
  return generation3 ? generation3Tables[printStock] : generation4Tables[printStock];
}
