// Gate-weave geometry for the CPU routine: the device-neutral helpers plus
// the double-precision source position only the CPU computes.
#pragma once

#include <cstdint>

#include "kernel/WeaveGeometry.h"

// Source position, in buffer coordinates (border b), of output pixel p along
// one axis of an image of `size` pixels; double arithmetic, rounded once.
inline float weaveSourcePosition(int p, int size, float scale, float displacement, uint32_t b) {
  const double half = double(size) / 2.0;
  return float((double(p) - half) / double(scale) + half + double(displacement) + double(b));
}

inline float lanczosSample(const float* plane, uint32_t rowStride, const LanczosTaps& tx, const LanczosTaps& ty) {
  return lanczosSample(plane, rowStride, &tx, &ty);
}
