// Per-frame film look record and the derivation of its filter kernels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kernel/KernelSet.h"
#include "kernel/OrvaVec3.h"

// Three per-channel (R, G, B) kernels of one odd length L; tap t applies to
// offset t - (L - 1) / 2.
using KernelSet = std::array<std::vector<float>, 3>;

struct FilmLookConfig {
  int32_t colorSpaceTransform = 0;
  int32_t negStock = 0;
  KernelSet sharpKernels;
  KernelSet blurKernels;
  KernelSet halationKernels;
  float resolutionScale = 0.0f;
  std::vector<float> blurSigma;
  std::vector<float> sharpSigma;
  std::vector<float> sharpScalar;
  uint16_t detailKernelLength = 0;
  std::vector<float> halationGain;
  std::vector<float> halationSigma;
  uint16_t halationKernelLength = 0;
  std::vector<float> grainDomain;
  KernelSet grainSigma;
  std::array<float, 3> meanIntraCorrelation = {0, 0, 0};
  KernelSet intraFilter;
  KernelSet grainFilter;
  uint16_t grainFilterLength = 0;
  int32_t printStock = 0;
  std::vector<orva_vec3<float>> printLook;
  int32_t lutSize = 0;
};

// Normalised zero-centred Gaussian of `length` taps (length >= 2, sigma > 0).
// Degenerate calls stay finite: no taps for length <= 0, a unit impulse at
// the centre for length 1 or a sigma that is not positive.
std::vector<float> gaussian1D(float sigma, int length);
// Kernel length for a resolution scale: unchanged unless scale > 1, then
// round(length * scale) made odd, low 16 bits kept. Products beyond int32
// (huge or infinite scales) clamp to 65535.
uint16_t getNewKernelSize(float scale, uint16_t length);
// Rescales halationKernelLength, detailKernelLength and grainFilterLength.
void calcNewKernelSizes(FilmLookConfig& config);
// Fills intraFilter from grainFilter, grainFilterLength and resolutionScale.
// A channel whose description cannot give a filter (fewer than five values,
// scale not positive, lobes cancelling exactly) gets all-zero taps.
void calcApproxIntraFilter(FilmLookConfig& config);
