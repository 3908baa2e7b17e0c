// Halation sum, blend by the intensity and encoding to the log signal.
#include "kernel/HalationGain.h"
#include "kernel/LogLookup.h"
#include "kernel/compat.h"

DEVICE_KERNEL void ProcessRGBAGain(DEVICE_GLOBAL float* dst, DEVICE_GLOBAL const float* src,
                                   DEVICE_GLOBAL const float* encodeLogLUT, int width, int height, float mix,
                                   float gain, float gainDivisor) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  const size_t i = (size_t)y * (size_t)width + (size_t)x;
  // gainDivisor (1 + gain) is computed once on the host, as on the CPU.
  const float keep = 1.0f - mix;
  dst[i] = lookupLin(encodeLogLUT, halationBlend(src[i], dst[i], gain, gainDivisor, keep, mix));
}
