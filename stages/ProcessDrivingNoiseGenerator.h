// CPU side of the grain generator: the device-neutral generator plus the
// helpers only the CPU routine uses.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernel/GrainGenerator.h"

// findNearestNeighbourIndexSorted through a uniform grid over the domain.
// The cell of a value, c(v) = trunc((v - first) * scale) clamped, never falls
// as v rises, so a point whose cell lies below v's cell is not above v, and
// one whose cell lies above it is above v. The answer therefore lies between
// the last point of a lower cell and the last point of v's cell, and a short
// scan over that span finds it exactly; a degenerate domain (a single
// value, or not finite) goes to the bisection.
// Most cells hold at most one point, far enough from its neighbours that no
// value can lie at the same float distance from two points: there the
// answer is cellBase + (v >= cellStep), the step being that point (or
// +infinity for an empty cell). Other cells are marked kScanCell.
class NearestPointGrid {
 public:
  static constexpr int kScanCell = -0x40000000;
  // A cell's answer: base + (v >= step), or kScanCell. Eight bytes, so that
  // a vector routine fetches both with one gathered element.
  struct CellRule {
    int32_t base;
    float step;
  };

  NearestPointGrid(const float* domain, int n) : m_Domain(domain), m_N(n) {
    if (n < 2) return;
    const float first = domain[0], last = domain[n - 1];
    const float span = last - first;
    if (!(span > 0.0f) || !std::isfinite(span)) return;
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(domain[i])) return;
    m_Cells = 16 * n;
    m_First = first;
    m_Scale = float(m_Cells) / span;
    // lastIn[k]: last point with cell <= k (-1 if none); lastBelow[k]: last
    // point with cell < k. Cells rise with the points, so one sweep does.
    m_LastIn.assign(size_t(m_Cells), -1);
    for (int i = 0; i < n; ++i) m_LastIn[size_t(cell(domain[i]))] = i;
    for (size_t k = 1; k < m_LastIn.size(); ++k) m_LastIn[k] = std::max(m_LastIn[k], m_LastIn[k - 1]);
    m_LastBelow.assign(size_t(m_Cells), -1);
    for (size_t k = 1; k < m_LastBelow.size(); ++k) m_LastBelow[k] = m_LastIn[k - 1];
    m_CellRules.assign(size_t(m_Cells), CellRule{kScanCell, INFINITY});
    for (size_t k = 0; k < m_CellRules.size(); ++k) {
      const int below = m_LastBelow[k], in = m_LastIn[k];
      if (in == below && in >= 0 && !mayTie(in)) {
        m_CellRules[k].base = in;
      } else if (in == below + 1 && !mayTie(in) && (below < 0 || !mayTie(below))) {
        m_CellRules[k] = {below, domain[in]};
      }
    }
  }

  // The grid's tables, for the vector routines that repeat index() lane by
  // lane; cells == 0 when the grid is not in use (index() bisects then).
  struct Tables {
    int n, cells;
    float first, scale;
    const CellRule* rules;
  };
  Tables tables() const { return {m_N, m_Cells, m_First, m_Scale, m_CellRules.data()}; }

  int index(float v) const {
    if (m_Cells == 0) return findNearestNeighbourIndexSorted(m_Domain, m_N, v);
    if (v < m_Domain[0]) return 0;
    if (v > m_Domain[m_N - 1]) return m_N - 1;
    if (!(v >= m_Domain[0])) return 0;  // NaN
    const int k = cell(v);
    const CellRule& rule = m_CellRules[size_t(k)];
    if (rule.base != kScanCell) return rule.base + (v >= rule.step ? 1 : 0);
    int idx = std::max(m_LastBelow[size_t(k)], 0);
    const int hi = m_LastIn[size_t(k)];
    while (idx < hi && m_Domain[idx + 1] <= v) ++idx;
    // Back over the points at the same float distance, as the scan does.
    const float dist = v - m_Domain[idx];
    while (idx > 0 && v - m_Domain[idx - 1] == dist) --idx;
    return idx;
  }

 private:
  // Whether some value v >= domain[i] in the domain's range can lie at the
  // same float distance from domain[i - 1] as from domain[i]: only when the
  // two are closer than about one float step of the largest distance.
  bool mayTie(int i) const {
    if (i == 0) return false;
    const double gap = double(m_Domain[i]) - double(m_Domain[i - 1]);
    const float widest = float(double(m_Domain[m_N - 1]) - double(m_Domain[i - 1]));
    const double step = double(std::nextafter(widest, INFINITY)) - double(widest);
    return !(gap >= 4.0 * step);
  }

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
  std::vector<CellRule> m_CellRules;
};

inline void correlateGrain(float g0, float g1, float g2, float m0, float m1, float m2, float& o0, float& o1,
                           float& o2) {
  const GrainTriple o = correlateGrainTriple(g0, g1, g2, m0, m1, m2);
  o0 = o.r;
  o1 = o.g;
  o2 = o.b;
}
