// Gate weave: each output pixel is a normalised 7 x 7 Lanczos-3 sample of the
// source at its displaced and zoomed position, edges clamped, evaluated
// separably as the CPU routine evaluates it.
#include "kernel/WeaveGeometry.h"
#include "kernel/compat.h"

// Two passes of one item per pixel with no shared tables: the tap loops have a
// fixed count, so a compiler that runs a group's items in a loop (PoCL)
// vectorises across them, and a GPU reads every table and row coalesced.
// Taps are computed on the host: columnWeight holds tap i of column x at
// [i * width + x] and the column's weight sum at [7 * width + x]; rowWeight
// likewise per row (height); the indices are clamped sample indices.
// Products are added in tap order with one multiply then one add, as the
// CPU's vectors add them, so the result is the CPU's to the bit.

// Every source row y resampled along the columns into `resampled`.
DEVICE_KERNEL void weaveColumns(DEVICE_GLOBAL float* resampled, DEVICE_GLOBAL const float* src, int width,
                                int height, DEVICE_GLOBAL const float* columnWeight,
                                DEVICE_GLOBAL const int* columnIndex) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  DEVICE_GLOBAL const float* row = src + (size_t)y * (size_t)width;
  float sum = 0.0f;
  for (int i = 0; i < LANCZOS_TAPS; ++i) {
    const float product = columnWeight[(size_t)i * (size_t)width + (size_t)x] *
                          row[columnIndex[(size_t)i * (size_t)width + (size_t)x]];
    sum = sum + product;
  }
  resampled[(size_t)y * (size_t)width + (size_t)x] = sum;
}

// Output row y: seven resampled rows, divided by the product of the weight
// sums; where that is zero (never for a finite position) the source sample
// at the centre taps.
DEVICE_KERNEL void weaveRows(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* resampled,
                             DEVICE_GLOBAL const float* src, int width, int height,
                             DEVICE_GLOBAL const float* columnWeight, DEVICE_GLOBAL const int* columnIndex,
                             DEVICE_GLOBAL const float* rowWeight, DEVICE_GLOBAL const int* rowIndex) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  const float weightSum = columnWeight[(size_t)LANCZOS_TAPS * (size_t)width + (size_t)x] *
                          rowWeight[(size_t)LANCZOS_TAPS * (size_t)height + (size_t)y];
  float sum = 0.0f;
  for (int j = 0; j < LANCZOS_TAPS; ++j) {
    const size_t r = (size_t)rowIndex[(size_t)j * (size_t)height + (size_t)y];
    const float product = rowWeight[(size_t)j * (size_t)height + (size_t)y] * resampled[r * (size_t)width + (size_t)x];
    sum = sum + product;
  }
  const size_t centreRow = (size_t)rowIndex[(size_t)kLanczosLobes * (size_t)height + (size_t)y];
  const size_t centreColumn = (size_t)columnIndex[(size_t)kLanczosLobes * (size_t)width + (size_t)x];
  dst[(size_t)y * (size_t)width + (size_t)x] =
      weightSum != 0.0f ? sum / weightSum : src[centreRow * (size_t)width + centreColumn];
}
