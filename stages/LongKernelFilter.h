// The separable filter for kernels so long that the direct passes would
// cost width x taps per row (frames hundreds of thousands of pixels wide):
// the same clamp-to-edge filter, columns first, computed in double precision
// with the taps that fall beyond the image edge summed once per pixel from
// running sums of the weights, and the rest correlated by FFT (or directly,
// where a short line leaves few taps). Results agree with the exact sums to
// a few units of the float result's last place; shorter kernels never come
// here and keep the direct passes' bits.
#pragma once

#include <functional>

#include "stages/ProcessIMFilter.h"

// Kernels of at least this many used taps (zero end taps left out) take
// this path; below it the direct passes are cheaper.
constexpr int kLongKernelTaps = 1024;

bool takesLongKernelPath(const FilterPlane& plane);

// separableFilterRowsEach for such kernels: the same contract (target,
// finished, band-owned scratch rows; source read only). The result of a pixel
// does not depend on how the rows are split into bands.
void longKernelFilterRowsEach(const FilterPlane& plane, const PlanarPixel& geometry, const PlaneRange& range,
                              const std::function<float*(int y)>& target, const std::function<void(int y)>& finished);

// One line: out[i] = sum over t in [0, K) of weights[t] * line[clamp(first + i +
// offset + t, 0, n - 1) * stride], for i in [0, count), accumulated in double.
void longKernelFilterLine(const float* line, long stride, int n, const float* weights, int K, int offset, int first,
                          int count, float* out);
