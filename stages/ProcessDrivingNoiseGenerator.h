// CPU side of the grain generator: the device-neutral generator plus the
// helpers only the CPU routine uses.
#pragma once

#include <algorithm>

#include "device/GrainGenerator.h"

// The same index as findNearestNeighbourIndex for a non-decreasing domain,
// by bisection: the last point not above v, then back over the points at the
// same float distance so the first of them wins exactly as in the linear scan.
inline int findNearestNeighbourIndexSorted(const float* domain, int n, float v) {
  if (v < domain[0]) return 0;
  if (v > domain[n - 1]) return n - 1;
  if (!(v >= domain[0])) return 0;  // NaN
  int idx = int(std::upper_bound(domain, domain + n, v) - domain) - 1;
  float dist = v - domain[idx];
  while (idx > 0 && v - domain[idx - 1] == dist) --idx;
  return idx;
}

inline void correlateGrain(float g0, float g1, float g2, float m0, float m1, float m2, float& o0, float& o1,
                           float& o2) {
  const GrainTriple o = correlateGrainTriple(g0, g1, g2, m0, m1, m2);
  o0 = o.r;
  o1 = o.g;
  o2 = o.b;
}
