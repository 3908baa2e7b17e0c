// Vectorised pieces of the grain generator's CPU routine: the grain
// amplitude of a row of source values (nearest curve point through the grid,
// then the clamped line) and the mixing of the three channels' raw noise.
// Every lane repeats the scalar steps exactly, so all instruction sets give
// the bits of the per-pixel routine.
#pragma once

#include <cstdint>

#include "stages/ProcessDrivingNoiseGenerator.h"

// One channel's grain curve: `points` domain values with their segment lines.
// `grid` indexes the sorted domain; null for a domain out of order. `lines`
// holds the same lines as (slope, intercept) pairs for the vector routine;
// null leaves the curve to the scalar one.
struct GrainCurveRow {
  const float* domain;
  const float* slopes;
  const float* intercepts;
  int points;
  const NearestPointGrid* grid;
  const float* lines = nullptr;
};

// out[x] = grain amplitude of src[x] on the curve, for x in [0, count).
void grainAmplitudeRow(float* out, const float* src, int count, const GrainCurveRow& curve);

// out[x] *= the grain noise of column x in the row that `rowPart` (the
// frame's, channel's and row's hashes) seeds, for x in [x0, x1).
void scaleRowByNoise(float* out, int x0, int x1, uint32_t rowPart);

// The three raw noises of a row mixed in place by the mean inter-channel
// correlations (correlateGrainTriple for every pixel).
void correlateGrainRow(float* r, float* g, float* b, int count, float m0, float m1, float m2);
