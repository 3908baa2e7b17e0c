// Builds a frame's film look configuration from the stock choices.
#pragma once

#include <cstdint>

#include "model/FilmLookConfig.h"

// Piecewise-linear grain sigma over the grain domain, per channel.
struct GrainCurves {
  KernelSet slopes;
  KernelSet intercepts;
};

// Fills every field of `config` (stock data, kernel lengths and kernels,
// intra filters, mean correlations, print-look table) and `grain`.
// Throws std::invalid_argument for an unsupported stock, print stock or
// I/O space.
void fillFilmLookConfig(FilmLookConfig& config, int32_t negStock, int32_t printStock, int32_t colorSpaceTransform,
                        int sourceWidth, GrainCurves& grain);
