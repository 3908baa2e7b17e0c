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
