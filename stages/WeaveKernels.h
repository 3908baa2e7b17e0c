// Vectorised Lanczos resampling of the gate weave, evaluated separably: each
// source row the output needs is first resampled along the columns (seven
// taps), then each output row sums seven of those rows (seven taps) and
// divides by the product of the two weight sums. Vectors run across output
// columns and every lane adds its products in ascending tap order with one
// multiply then one add, so every instruction set gives the same bits. The
// result differs from the 7 x 7 per-pixel sum (lanczosSample) only by
// rounding, a few units in the last place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/WeaveGeometry.h"

// The column taps of a run of output columns, tap by tap (structure of
// arrays): weight[i][x] and index[i][x] are tap i of column x; weightSum[x]
// is the sum of column x's weights in tap order.
struct WeaveColumnTaps {
  std::vector<float> weight[LANCZOS_TAPS];
  std::vector<int32_t> index[LANCZOS_TAPS];
  std::vector<float> weightSum;
  int count = 0;
  explicit WeaveColumnTaps(const std::vector<LanczosTaps>& columns);
};

// out[c][x] = sum over taps i of weight[i][x] * rows[c][index[i][x]], for x in
// [0, columns.count). Each rows[c] may be read for `readable` floats.
void weaveColumns(const float* const rows[3], size_t readable, const WeaveColumnTaps& columns, float* const out[3]);

// out[c][x] = (sum over taps j of rowTaps.weight[j] * resampled[j][c][x]) /
// (columns.weightSum[x] * sum of rowTaps' weights), where resampled[j] is the
// column-resampled source row rowTaps.index[j]. Where that product of sums
// is zero (never for a finite position) the pixel takes the source sample
// at the centre taps: centreRow[c][columns.index[3][x]].
void weaveRows(const float* const* const resampled[LANCZOS_TAPS], const LanczosTaps& rowTaps,
               const WeaveColumnTaps& columns, const float* const centreRow[3], float* const out[3]);
