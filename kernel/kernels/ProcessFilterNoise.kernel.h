// Adds the filtered grain to the image by the grain intensity.
#include "kernel/compat.h"

DEVICE_KERNEL void ProcessFilterNoise(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* src, int width, int height,
                                      float mix) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  const size_t i = (size_t)y * (size_t)width + (size_t)x;
  dst[i] = dst[i] + mix * src[i];
}
