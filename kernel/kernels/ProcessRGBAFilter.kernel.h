// Blend of a filtered plane with its source.
#include "kernel/Blend.h"
#include "kernel/compat.h"

DEVICE_KERNEL void Blend(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* src, int width, int height, float mix) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  const size_t i = (size_t)y * (size_t)width + (size_t)x;
  dst[i] = blendPixel(dst[i], src[i], mix);
}
