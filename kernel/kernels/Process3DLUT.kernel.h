// Print look on an interleaved RGBA image in place: input conversion, the
// tetrahedral table lookup blended by the intensity, output conversion (for
// a display-referred I/O space with its steps across the channels).
#include "kernel/DisplayConversion.h"
#include "kernel/LogLookup.h"
#include "kernel/Tetrahedral.h"
#include "kernel/compat.h"

DEVICE_FN float convertOut(DEVICE_GLOBAL const float* lut, int isLinRange, float v) {
  if (!lut) return v;
  return isLinRange ? lookupLin(lut, v) : lookupLog(lut, v);
}

DEVICE_KERNEL void Process3DLUT(DEVICE_GLOBAL const float* src, DEVICE_GLOBAL float* dst,
                                DEVICE_GLOBAL const orva_vec3f* lut3d, DEVICE_GLOBAL const float* lut1d,
                                DEVICE_GLOBAL const float* lut1din, int isLinRange, int width, int height,
                                int lutSize, float mix, DEVICE_GLOBAL const float* acrossDecode,
                                DEVICE_GLOBAL const float* across,
                                DEVICE_GLOBAL const float* acrossLin, DEVICE_GLOBAL const float* acrossLog) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  const size_t i = 4 * ((size_t)y * (size_t)width + (size_t)x);
  LutColour s;
  s.r = src[i + 0];
  s.g = src[i + 1];
  s.b = src[i + 2];
  if (lut1din) {
    s.r = lookupLog(lut1din, s.r);
    s.g = lookupLog(lut1din, s.g);
    s.b = lookupLog(lut1din, s.b);
  }
  const LutColour m = tetrahedral(lut3d, lutSize, s);
  const float keep = 1.0f - mix;
  float r = convertOut(lut1d, isLinRange, s.r * keep + m.r * mix);
  float g = convertOut(lut1d, isLinRange, s.g * keep + m.g * mix);
  float b = convertOut(lut1d, isLinRange, s.b * keep + m.b * mix);
  // A display-referred I/O space goes on across the channels.
  if (acrossDecode || across || acrossLin || acrossLog)
    convertAcrossChannels(&r, &g, &b, acrossDecode, across, acrossLin, acrossLog);
  dst[i + 0] = r;
  dst[i + 1] = g;
  dst[i + 2] = b;
}
