// Interleaved RGBA image (rows of exactly width pixels) into three planes;
// values that are not finite enter as the nearest value the encoding handles.
// A display-referred I/O space is converted into the working encoding on the
// way (the conversion's tables are null otherwise).
#include "kernel/DisplayConversion.h"
#include "kernel/FiniteSample.h"
#include "kernel/compat.h"

DEVICE_KERNEL void ProcessConvertToPlanar(DEVICE_GLOBAL const float* src, DEVICE_GLOBAL float* dst0,
                                          DEVICE_GLOBAL float* dst1, DEVICE_GLOBAL float* dst2, int width,
                                          int height, float lowest, float highest, DEVICE_GLOBAL const float* lut,
                                          int isLinRange, DEVICE_GLOBAL const float* acrossDecode,
                                          DEVICE_GLOBAL const float* across,
                                          DEVICE_GLOBAL const float* acrossLin, DEVICE_GLOBAL const float* acrossLog) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  const size_t i = (size_t)y * (size_t)width + (size_t)x;
  float r = finiteSample(src[4 * i + 0], lowest, highest);
  float g = finiteSample(src[4 * i + 1], lowest, highest);
  float b = finiteSample(src[4 * i + 2], lowest, highest);
  if (lut || acrossDecode || across || acrossLin || acrossLog)
    convertColour(&r, &g, &b, lut, isLinRange, acrossDecode, across, acrossLin, acrossLog);
  dst0[i] = r;
  dst1[i] = g;
  dst2[i] = b;
}
