// Filling a frame's film look configuration from the chosen stocks.
#include "RenderFilmSetup.h"

#include <stdexcept>

#include "FilmStockData.h"
#include "ofxsCore.h"

namespace {

struct StockRefs {
  const std::vector<float>& blurSigma;
  const std::vector<float>& sharpSigma;
  const std::vector<float>& sharpScalar;
  const std::vector<float>& halationGain;
  const std::vector<float>& halationSigma;
  const std::vector<float>& grainDomain;
  const std::vector<float>& sigmaR;
  const std::vector<float>& sigmaG;
  const std::vector<float>& sigmaB;
  const std::vector<float>& corrRG;
  const std::vector<float>& corrGB;
  const std::vector<float>& corrBR;
  const std::vector<float>& filterR;
  const std::vector<float>& filterG;
  const std::vector<float>& filterB;
  uint16_t detailKernelLength;
};

#define EMULSA_STOCK(S, detailLength)                                                                         \
  StockRefs {                                                                                                 \
    Kodak_Vision3_##S##_blurSigma, Kodak_Vision3_##S##_sharpSigma, Kodak_Vision3_##S##_sharpScalar,           \
        Kodak_Vision3_##S##_halation_gain, Kodak_Vision3_##S##_halation_sigma, Kodak_Vision3_##S##_grain_domain, \
        Kodak_Vision3_##S##_grain_sigma_red, Kodak_Vision3_##S##_grain_sigma_green,                           \
        Kodak_Vision3_##S##_grain_sigma_blue, Kodak_Vision3_##S##_grain_intraCorrelation_red_green,           \
        Kodak_Vision3_##S##_grain_intraCorrelation_green_blue,                                                \
        Kodak_Vision3_##S##_grain_intraCorrelation_blue_red, Kodak_Vision3_##S##_grain_filter_red,            \
        Kodak_Vision3_##S##_grain_filter_green, Kodak_Vision3_##S##_grain_filter_blue, detailLength           \
  }

StockRefs stockRefs(int32_t negStock) {
  switch (negStock) {
    case 0: return EMULSA_STOCK(500T, 73);
    case 1: return EMULSA_STOCK(200T, 97);
    case 2: return EMULSA_STOCK(50D, 97);
    case 3: return EMULSA_STOCK(250D, 97);
    default:
      OFX::Log::print("Unsupported NegStock.");
      throw std::invalid_argument("Unsupported NegStock.");
  }
}
#undef EMULSA_STOCK

const std::vector<orva_vec3<float>>& printLookTable(int32_t printStock, bool generation3) {
  switch (printStock) {
    case 0: return generation3 ? k_premiereD3LUT : k_premiereLUT;
    case 1: return generation3 ? k_classicD3LUT : k_classicLUT;
    case 2: return generation3 ? k_liveD3LUT : k_liveLUT;
    case 3: return generation3 ? k_reversalD3LUT : k_reversalLUT;
    case 4: return generation3 ? k_bleachbypassD3LUT : k_bleachbypassLUT;
    default:
      OFX::Log::print("Unsupported PrintStock.");
      throw std::invalid_argument("Unsupported PrintStock.");
  }
}

float meanOf(const std::vector<float>& values) {
  float sum = 0.0f;
  for (float v : values) sum += v;
  return sum / float(values.size());
}

}  // namespace

void fillFilmLookConfig(FilmLookConfig& config, int32_t negStock, int32_t printStock, int32_t colorSpaceTransform,
                        int sourceWidth, GrainCurves& grain) {
  config.negStock = negStock;
  config.printStock = printStock;
  config.colorSpaceTransform = colorSpaceTransform;
  config.resolutionScale = float(sourceWidth) / 4608.0f;

  const StockRefs stock = stockRefs(negStock);
  config.blurSigma = stock.blurSigma;
  config.sharpSigma = stock.sharpSigma;
  config.sharpScalar = stock.sharpScalar;
  config.halationGain = stock.halationGain;
  config.halationSigma = stock.halationSigma;
  config.grainDomain = stock.grainDomain;
  config.grainSigma = {stock.sigmaR, stock.sigmaG, stock.sigmaB};
  config.grainFilter = {stock.filterR, stock.filterG, stock.filterB};
  config.detailKernelLength = stock.detailKernelLength;
  config.halationKernelLength = 25;
  const KernelSet correlations = {stock.corrRG, stock.corrGB, stock.corrBR};

  config.grainFilterLength = 15;
  calcNewKernelSizes(config);
  calcApproxIntraFilter(config);
  config.lutSize = 33;

  if (uint32_t(printStock) > 4u) printLookTable(printStock, false);  // logs and throws
  if (colorSpaceTransform < 0 || colorSpaceTransform > 3) {
    OFX::Log::print("Unsupported ColorSpaceTransform.");
    throw std::invalid_argument("Unsupported ColorSpaceTransform.");
  }
  config.printLook = printLookTable(printStock, colorSpaceTransform == 2 || colorSpaceTransform == 3);
  OFX::Log::print("FilmStock OK");
  OFX::Log::print("FilmLook size: %d", int(config.printLook.size()));

  for (int c = 0; c < 3; ++c) {
    const float scale = config.resolutionScale;
    config.sharpKernels[size_t(c)] = gaussian1D(config.sharpSigma[size_t(c)] * scale, config.detailKernelLength);
    config.blurKernels[size_t(c)] = gaussian1D(config.blurSigma[size_t(c)] * scale, config.detailKernelLength);
    config.halationKernels[size_t(c)] =
        gaussian1D(config.halationSigma[size_t(c)] * scale, config.halationKernelLength);

    const std::vector<float>& d = config.grainDomain;
    const std::vector<float>& s = config.grainSigma[size_t(c)];
    const size_t n = d.size();
    std::vector<float>& slopes = grain.slopes[size_t(c)];
    std::vector<float>& intercepts = grain.intercepts[size_t(c)];
    slopes.assign(n, 0.0f);
    intercepts.assign(n, 0.0f);
    for (size_t i = 0; i + 1 < n; ++i) {
      slopes[i] = (s[i + 1] - s[i]) / (d[i + 1] - d[i]);
      intercepts[i] = s[i] - d[i] * slopes[i];
    }
    if (n >= 2) {
      slopes[n - 1] = slopes[n - 2];
      intercepts[n - 1] = intercepts[n - 2];
    }
    config.meanIntraCorrelation[size_t(c)] = meanOf(correlations[size_t(c)]);
  }
}
