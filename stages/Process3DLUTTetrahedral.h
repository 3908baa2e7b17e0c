// Tetrahedral interpolation in an N x N x N colour table (entry address
// r * N * N + g * N + b). Plain code that the GPU kernels mirror.
#pragma once

#include <algorithm>
#include <cmath>

#include "OrvaVec3.h"

// Clamp to [0, 1]; a NaN maps to 0 so that it always lands on a grid point.
inline float clampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

struct LutColour {
  float r, g, b;
};

inline LutColour tetrahedral(const orva_vec3<float>* table, int N, LutColour s) {
  const float cR = clampUnit(s.r), cG = clampUnit(s.g), cB = clampUnit(s.b);
  const float last = float(N - 1);
  // c in [0, 1] and N - 1 small, so the products convert to int safely.
  const int iR = int(cR * last), iG = int(cG * last), iB = int(cB * last);
  const float fR = std::fma(cR, last, -float(iR));
  const float fG = std::fma(cG, last, -float(iG));
  const float fB = std::fma(cB, last, -float(iB));

  const bool crg = fR > fG, cgb = fG > fB, crb = fR > fB, cbr = fB > fR, cbg = fB > fG;
  const int i0 = crg && (cgb || crb);
  const int i1 = !crg && !cbg;
  const int i2 = 1 - (i0 || i1);
  const int i3 = crg || !(cbg || cbr);
  const int i4 = !crg || cgb;
  const int i5 = 1 - (i3 && i4);

  const int top = N - 1;
  auto at = [&](int r, int g, int b) -> const orva_vec3<float>& {
    r = std::min(r, top);
    g = std::min(g, top);
    b = std::min(b, top);
    return table[(r * N + g) * N + b];
  };
  const orva_vec3<float>& t0 = at(iR, iG, iB);
  const orva_vec3<float>& t1 = at(iR + i0, iG + i1, iB + i2);
  const orva_vec3<float>& t2 = at(iR + i3, iG + i4, iB + i5);
  const orva_vec3<float>& t3 = at(iR + 1, iG + 1, iB + 1);

  const float fmax = std::max(std::max(fR, fG), fB);
  const float fmin = std::min(std::min(fR, fG), fB);
  const float fmid = fR + fG + fB - fmax - fmin;
  const float w0 = 1.0f - fmax, w1 = fmax - fmid, w2 = fmid - fmin, w3 = fmin;

  auto blend = [&](float a, float b, float c, float d) {
    return std::fma(w0, a, std::fma(w1, b, std::fma(w2, c, w3 * d)));
  };
  return {blend(t0.r, t1.r, t2.r, t3.r), blend(t0.g, t1.g, t2.g, t3.g), blend(t0.b, t1.b, t2.b, t3.b)};
}
