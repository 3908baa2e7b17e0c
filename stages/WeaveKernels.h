// Vectorised Lanczos resampling of one output row of the gate weave, for
// all three planes at once. Vectors run across output columns; every pixel
// adds its 49 products and weights in the order of lanczosSample (rows of
// taps outer, columns inner, one multiply then one add), so the result has
// the bits of the per-pixel routine on every instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/WeaveGeometry.h"

// The column taps of a run of output columns, tap by tap (structure of
// arrays): weight[i][x] and index[i][x] are tap i of column x.
struct WeaveColumnTaps {
  std::vector<float> weight[LANCZOS_TAPS];
  std::vector<int32_t> index[LANCZOS_TAPS];
  int count = 0;
  explicit WeaveColumnTaps(const std::vector<LanczosTaps>& columns);
};

// out[c][x] = lanczosSample(planes[c], stride, column x, rowTaps) for x in
// [0, columns.count). planes[c] hold `planeElements` floats each.
void weaveRow(const float* const planes[3], uint32_t stride, size_t planeElements, const WeaveColumnTaps& columns,
              const LanczosTaps& rowTaps, float* const out[3]);
