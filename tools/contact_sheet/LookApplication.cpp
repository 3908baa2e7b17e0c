#include "LookApplication.h"

#include <algorithm>
#include <cmath>

#include "model/LogEncoding.h"

namespace {
float unitClamp(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }  // NaN -> 0
}  // namespace

Rgb tetrahedralLookup(const std::vector<orva_vec3<float>>& table, int edge, Rgb signal) {
  const float last = float(edge - 1);
  int base[3];
  float frac[3];
  for (int c = 0; c < 3; ++c) {
    float p = unitClamp(signal[size_t(c)]) * last;
    base[c] = std::min(int(p), edge - 2);  // the top grid point interpolates from below with fraction 1
    frac[c] = p - float(base[c]);
  }
  auto entry = [&](int dr, int dg, int db) {
    const orva_vec3<float>& e = table[size_t(((base[0] + dr) * edge + base[1] + dg) * edge + base[2] + db)];
    return Rgb{e.r, e.g, e.b};
  };
  // Walk from the base corner to the far corner along the axes in order of
  // decreasing fraction; each step adds the difference of its two corners.
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return frac[a] > frac[b]; });
  int step[3] = {0, 0, 0};
  Rgb previous = entry(0, 0, 0);
  Rgb out = previous;
  for (int k = 0; k < 3; ++k) {
    step[order[k]] = 1;
    Rgb next = entry(step[0], step[1], step[2]);
    for (size_t c = 0; c < 3; ++c) out[c] += frac[order[k]] * (next[c] - previous[c]);
    previous = next;
  }
  return out;
}

Rgb applyLook(const std::vector<orva_vec3<float>>* table, bool d3, Rgb linear) {
  if (!table) return linear;
  Rgb signal;
  for (size_t c = 0; c < 3; ++c) signal[c] = d3 ? densa3Encode(linear[c]) : densa4Encode(linear[c]);
  Rgb out = tetrahedralLookup(*table, 33, signal);
  for (size_t c = 0; c < 3; ++c) out[c] = d3 ? densa3Decode(out[c]) : densa4Decode(out[c]);
  return out;
}
