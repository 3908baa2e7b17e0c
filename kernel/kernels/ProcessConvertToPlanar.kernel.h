// Interleaved RGBA image (rows of exactly width pixels) into three planes;
// values that are not finite enter as the nearest value the encoding handles.
#include "kernel/FiniteSample.h"
#include "kernel/compat.h"

DEVICE_KERNEL void ProcessConvertToPlanar(DEVICE_GLOBAL const float* src, DEVICE_GLOBAL float* dst0,
                                          DEVICE_GLOBAL float* dst1, DEVICE_GLOBAL float* dst2, int width,
                                          int height, float lowest, float highest) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  const size_t i = (size_t)y * (size_t)width + (size_t)x;
  dst0[i] = finiteSample(src[4 * i + 0], lowest, highest);
  dst1[i] = finiteSample(src[4 * i + 1], lowest, highest);
  dst2[i] = finiteSample(src[4 * i + 2], lowest, highest);
}
