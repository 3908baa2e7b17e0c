// CPU side of the grain generator: the device-neutral generator plus the
// helpers only the CPU routine uses.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "device/GrainGenerator.h"

// findNearestNeighbourIndexSorted through a uniform grid over the domain.
// The cell of a value, c(v) = trunc((v - first) * scale) clamped, never falls
// as v rises, so a point whose cell lies below v's cell is not above v, and
// one whose cell lies above it is above v. The answer therefore lies between
// the last point of a lower cell and the last point of v's cell, and a short
// scan over that span finds it exactly; a degenerate domain (a single
// value, or not finite) goes to the bisection.
class NearestPointGrid {
 public:
  NearestPointGrid(const float* domain, int n) : m_Domain(domain), m_N(n) {
    if (n < 2) return;
    const float first = domain[0], last = domain[n - 1];
    const float span = last - first;
    if (!(span > 0.0f) || !std::isfinite(span)) return;
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(domain[i])) return;
    m_Cells = 4 * n;
    m_First = first;
    m_Scale = float(m_Cells) / span;
    // lastBelow[k]: last point with cell < k (-1 if none); lastIn[k]: last
    // point with cell <= k.
    m_LastBelow.assign(size_t(m_Cells), -1);
    m_LastIn.assign(size_t(m_Cells), -1);
    for (int i = 0; i < n; ++i) {
      const int c = cell(domain[i]);
      for (int k = c + 1; k < m_Cells; ++k) m_LastBelow[size_t(k)] = i;
      for (int k = c; k < m_Cells; ++k) m_LastIn[size_t(k)] = i;
    }
  }

  int index(float v) const {
    if (m_Cells == 0) return findNearestNeighbourIndexSorted(m_Domain, m_N, v);
    if (v < m_Domain[0]) return 0;
    if (v > m_Domain[m_N - 1]) return m_N - 1;
    if (!(v >= m_Domain[0])) return 0;  // NaN
    const int k = cell(v);
    int idx = std::max(m_LastBelow[size_t(k)], 0);
    const int hi = m_LastIn[size_t(k)];
    while (idx < hi && m_Domain[idx + 1] <= v) ++idx;
    // Back over the points at the same float distance, as the scan does.
    const float dist = v - m_Domain[idx];
    while (idx > 0 && v - m_Domain[idx - 1] == dist) --idx;
    return idx;
  }

 private:
  int cell(float v) const {
    const float p = (v - m_First) * m_Scale;
    if (!(p > 0.0f)) return 0;
    if (p >= float(m_Cells - 1)) return m_Cells - 1;
    return int(p);
  }

  const float* m_Domain;
  int m_N;
  int m_Cells = 0;
  float m_First = 0.0f, m_Scale = 0.0f;
  std::vector<int> m_LastBelow, m_LastIn;
};

inline void correlateGrain(float g0, float g1, float g2, float m0, float m1, float m2, float& o0, float& o1,
                           float& o2) {
  const GrainTriple o = correlateGrainTriple(g0, g1, g2, m0, m1, m2);
  o0 = o.r;
  o1 = o.g;
  o2 = o.b;
}
