// Measured film data, built once while the library loads and never written
// afterwards: per negative stock the detail, halation and grain parameters,
// and the ten print-look tables (33 x 33 x 33, index r * 33 * 33 + g * 33 + b).
//
// All globals are defined in FilmStockData.cpp, in one translation unit, so
// they are constructed in a fixed order. Code running during static
// initialisation of another translation unit must not read them.
#pragma once

#include <string>
#include <vector>

#include "kernel/OrvaVec3.h"

#define EMULSA_DECLARE_STOCK(S)                                                  \
  extern const std::vector<float> Kodak_Vision3_##S##_blurSigma;                 \
  extern const std::vector<float> Kodak_Vision3_##S##_sharpSigma;                \
  extern const std::vector<float> Kodak_Vision3_##S##_sharpScalar;               \
  extern const std::vector<float> Kodak_Vision3_##S##_halation_gain;             \
  extern const std::vector<float> Kodak_Vision3_##S##_halation_sigma;            \
  extern const std::vector<float> Kodak_Vision3_##S##_grain_domain;              \
  extern const std::vector<float> Kodak_Vision3_##S##_grain_sigma_red;           \
  extern const std::vector<float> Kodak_Vision3_##S##_grain_sigma_green;         \
  extern const std::vector<float> Kodak_Vision3_##S##_grain_sigma_blue;          \
  extern const std::vector<float> Kodak_Vision3_##S##_grain_intraCorrelation_red_green;  \
  extern const std::vector<float> Kodak_Vision3_##S##_grain_intraCorrelation_green_blue; \
  extern const std::vector<float> Kodak_Vision3_##S##_grain_intraCorrelation_blue_red;   \
  extern const std::vector<float> Kodak_Vision3_##S##_grain_filter_red;          \
  extern const std::vector<float> Kodak_Vision3_##S##_grain_filter_green;        \
  extern const std::vector<float> Kodak_Vision3_##S##_grain_filter_blue;

EMULSA_DECLARE_STOCK(500T)
EMULSA_DECLARE_STOCK(200T)
EMULSA_DECLARE_STOCK(50D)
EMULSA_DECLARE_STOCK(250D)
#undef EMULSA_DECLARE_STOCK

using PrintLookTable = std::vector<orva_vec3<float>>;
constexpr int kPrintLookEdge = 33;
constexpr int kPrintLookEntries = kPrintLookEdge * kPrintLookEdge * kPrintLookEdge;

extern const PrintLookTable k_premiereLUT;
extern const PrintLookTable k_classicLUT;
extern const PrintLookTable k_liveLUT;
extern const PrintLookTable k_reversalLUT;
extern const PrintLookTable k_bleachbypassLUT;
extern const PrintLookTable k_bleachbypassD3LUT;
extern const PrintLookTable k_classicD3LUT;
extern const PrintLookTable k_liveD3LUT;
extern const PrintLookTable k_premiereD3LUT;
extern const PrintLookTable k_reversalD3LUT;

extern const std::string KODAK_VISON3_500T_name;  // "500T"
extern const std::string KODAK_VISON3_200T_name;  // "200T"
extern const std::string KODAK_VISON3_50D_name;   // "50D"

constexpr int kNegativeStockCount = 4;  // 500T, 200T, 50D, 250D
constexpr int kPrintLookCount = 5;      // Premiere, Classic, Live, Reversal, BleachBypass

// One stock's vectors, by reference.
struct FilmStockRefs {
  const std::vector<float>& blurSigma;
  const std::vector<float>& sharpSigma;
  const std::vector<float>& sharpScalar;
  const std::vector<float>& halationGain;
  const std::vector<float>& halationSigma;
  const std::vector<float>& grainDomain;
  const std::vector<float>& grainSigmaRed;
  const std::vector<float>& grainSigmaGreen;
  const std::vector<float>& grainSigmaBlue;
  const std::vector<float>& correlationRedGreen;
  const std::vector<float>& correlationGreenBlue;
  const std::vector<float>& correlationBlueRed;
  const std::vector<float>& grainFilterRed;
  const std::vector<float>& grainFilterGreen;
  const std::vector<float>& grainFilterBlue;
};

// The stock at a negative-stock index, or nullptr outside 0..3.
const FilmStockRefs* filmStockByIndex(int negStock);
// The print-look table of a look index (0..4), generation 3 (D3) or 4;
// nullptr outside 0..4.
const PrintLookTable* printLookByIndex(int printStock, bool generation3);
