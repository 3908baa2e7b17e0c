// Three planes back into an interleaved RGBA image, alpha from a second image
// of the same size.
#include "kernel/compat.h"

DEVICE_KERNEL void ProcessConvertFromPlanarAlpha(DEVICE_GLOBAL const float* src0, DEVICE_GLOBAL const float* src1,
                                                 DEVICE_GLOBAL const float* src2, DEVICE_GLOBAL float* dst,
                                                 DEVICE_GLOBAL const float* alpha, int width, int height) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  const size_t i = (size_t)y * (size_t)width + (size_t)x;
  dst[4 * i + 0] = src0[i];
  dst[4 * i + 1] = src1[i];
  dst[4 * i + 2] = src2[i];
  dst[4 * i + 3] = alpha[4 * i + 3];
}
