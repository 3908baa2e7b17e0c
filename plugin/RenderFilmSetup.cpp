// Filling a frame's film look configuration from the chosen stocks.
#include "plugin/RenderFilmSetup.h"

#include <stdexcept>

#include "model/ConversionTables.h"
#include "model/FilmStockData.h"
#include "support/ofxsCore.h"

namespace {

// Throws after logging `message`, for a choice the data has no entry for.
[[noreturn]] void rejectChoice(const char* message) {
  // The message is logged before the throw so the host's log names the rejected choice.
  OFX::Log::print("%s", message);
  throw std::invalid_argument(message);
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
  // The stock sigmas are scaled to the source width with 4608 pixels as 1, so a 1920-wide source
  // gives 0.41667 and kernels shrink in pixels.
  config.resolutionScale = float(sourceWidth) / 4608.0f;

  const FilmStockRefs* found = filmStockByIndex(negStock);
  if (!found) rejectChoice("Unsupported NegStock.");
  const FilmStockRefs& stock = *found;
  config.blurSigma = stock.blurSigma;
  config.sharpSigma = stock.sharpSigma;
  config.sharpScalar = stock.sharpScalar;
  config.halationGain = stock.halationGain;
  config.halationSigma = stock.halationSigma;
  config.grainDomain = stock.grainDomain;
  config.grainSigma = {stock.grainSigmaRed, stock.grainSigmaGreen, stock.grainSigmaBlue};
  config.grainFilter = {stock.grainFilterRed, stock.grainFilterGreen, stock.grainFilterBlue};
  // The 500T data set is measured with a shorter detail kernel.
  config.detailKernelLength = negStock == 0 ? 73 : 97;
  config.halationKernelLength = 25;
  const KernelSet correlations = {stock.correlationRedGreen, stock.correlationGreenBlue, stock.correlationBlueRed};

  config.grainFilterLength = 15;
  calcNewKernelSizes(config);
  calcApproxIntraFilter(config);
  config.lutSize = 33;

  // The I/O space is looked up first because its generation3Looks flag selects the print-look set.
  // A null space passes false, so an unknown print stock is reported before an unknown space.
  const IoConversions* io = ioConversionsFor(colorSpaceTransform);
  const PrintLookTable* look = printLookByIndex(printStock, io && io->generation3Looks);
  if (!look) rejectChoice("Unsupported PrintStock.");
  if (!io) rejectChoice("Unsupported ColorSpaceTransform.");
  config.printLook = *look;
  OFX::Log::print("FilmStock OK");
  OFX::Log::print("FilmLook size: %d", int(config.printLook.size()));

  for (int c = 0; c < 3; ++c) {
    const float scale = config.resolutionScale;
    // Each channel's sigma is scaled by resolutionScale, while the kernel lengths stay at their
    // fixed tap counts.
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
    // Each segment gets the line through its two points. For example, d = {0, 1} and s = {0.2,
    // 0.4} give slope 0.2 and intercept 0.2.
    for (size_t i = 0; i + 1 < n; ++i) {
      slopes[i] = (s[i + 1] - s[i]) / (d[i + 1] - d[i]);
      intercepts[i] = s[i] - d[i] * slopes[i];
    }
    // The last point reuses the final segment's line, so values at or past the last domain point
    // extend it. With a single point, both values stay zero.
    if (n >= 2) {
      slopes[n - 1] = slopes[n - 2];
      intercepts[n - 1] = intercepts[n - 2];
    }
    // Channel c averages its own correlation set, in the order red–green, green–blue, blue–red.
    config.meanIntraCorrelation[size_t(c)] = meanOf(correlations[size_t(c)]);
  }
}
