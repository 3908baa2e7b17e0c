// Vectorised inner loops of the separable filter. Vectors run across
// pixels, never across taps: every output adds its products in ascending tap
// order starting from 0, one multiply then one add, exactly as a scalar loop
// does, so the results are the same bits on every instruction set.
#pragma once

// Vertical taps for `rowCount` consecutive output rows over n columns:
// out[j][x] = sum over t in [0, length) of weights[t] * sourceRows[j + t][x].
// sourceRows holds rowCount + length - 1 row pointers (edge rows repeated by
// the caller). With length 0 the outputs are 0.
void verticalTaps(const float* const* sourceRows, int rowCount, const float* weights, int length,
                  float* const* outRows, int n);

// Horizontal taps along one row: out[i] = sum over t in [0, length) of
// weights[t] * source[i + t], for i in [0, n). `out` must not alias `source`.
void horizontalTaps(const float* source, const float* weights, int length, float* out, int n);
