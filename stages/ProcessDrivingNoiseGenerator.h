// CPU side of the grain generator: the device-neutral generator plus the
// helpers only the CPU routine uses.
#pragma once

#include "device/GrainGenerator.h"

inline void correlateGrain(float g0, float g1, float g2, float m0, float m1, float m2, float& o0, float& o1,
                           float& o2) {
  const GrainTriple o = correlateGrainTriple(g0, g1, g2, m0, m1, m2);
  o0 = o.r;
  o1 = o.g;
  o2 = o.b;
}
