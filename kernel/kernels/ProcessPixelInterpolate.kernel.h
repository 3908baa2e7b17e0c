// Gate weave: each output pixel is a normalised 7 x 7 Lanczos-3 sample of the
// source at its displaced and zoomed position, edges clamped. A position
// depends on the column alone or the row alone, so each work group computes
// the 7 horizontal taps of its 16 columns and the 7 vertical taps of its 16
// rows once, in local memory, instead of 49 weights per item.
#include "kernel/WeaveGeometry.h"
#include "kernel/compat.h"

#define BLOCKDIMX 16
#define BLOCKDIMY 16
#define lc_KernelSize 3

// positionX[x] and positionY[y]: the source position of output column x and
// row y, computed on the host in one rounding for every back-end.
DEVICE_KERNEL DEVICE_WORK_GROUP_HINT(16, 16) void lanczos(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* src,
                                                          int width, int height,
                                                          DEVICE_GLOBAL const float* positionX,
                                                          DEVICE_GLOBAL const float* positionY) {
  DEVICE_LOCAL_ARRAY(float, weightX, LANCZOS_TAPS * BLOCKDIMX);
  DEVICE_LOCAL_ARRAY(int, indexX, LANCZOS_TAPS * BLOCKDIMX);
  DEVICE_LOCAL_ARRAY(float, weightY, LANCZOS_TAPS * BLOCKDIMY);
  DEVICE_LOCAL_ARRAY(int, indexY, LANCZOS_TAPS * BLOCKDIMY);
  const int lx = device_local_x(), ly = device_local_y();
  const int x = device_group_x() * BLOCKDIMX + lx;
  const int y = device_group_y() * BLOCKDIMY + ly;
  // Every item takes part in filling the tables and in the barrier, also
  // those outside the image.
  if (ly < LANCZOS_TAPS) {
    const float sx = lanczosPosition(positionX[x < width ? x : width - 1], width);
    weightX[ly * BLOCKDIMX + lx] = lanczosTapWeight(sx, ly);
    indexX[ly * BLOCKDIMX + lx] = lanczosTapIndex(sx, ly, width);
  }
  if (lx < LANCZOS_TAPS) {
    const float sy = lanczosPosition(positionY[y < height ? y : height - 1], height);
    weightY[lx * BLOCKDIMY + ly] = lanczosTapWeight(sy, lx);
    indexY[lx * BLOCKDIMY + ly] = lanczosTapIndex(sy, lx, height);
  }
  DEVICE_BARRIER();
  if (x >= width || y >= height) return;
  float sum = 0.0f, weightSum = 0.0f;
  for (int j = 0; j < LANCZOS_TAPS; ++j) {
    DEVICE_GLOBAL const float* row = src + (size_t)indexY[j * BLOCKDIMY + ly] * (size_t)width;
    const float wy = weightY[j * BLOCKDIMY + ly];
    for (int i = 0; i < LANCZOS_TAPS; ++i) {
      const float w = weightX[i * BLOCKDIMX + lx] * wy;
      sum += w * row[indexX[i * BLOCKDIMX + lx]];
      weightSum += w;
    }
  }
  dst[(size_t)y * (size_t)width + (size_t)x] =
      weightSum != 0.0f ? sum / weightSum
                        : src[(size_t)indexY[kLanczosLobes * BLOCKDIMY + ly] * (size_t)width +
                              (size_t)indexX[kLanczosLobes * BLOCKDIMX + lx]];
}

// The same sample evaluated separably, as the CPU routine evaluates it, in two
// passes of one item per pixel with no shared tables: the tap loops have a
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
