// Tetrahedral interpolation in an N x N x N colour table (entry address
// r * N * N + g * N + b), shared by the CPU routine and the kernels.
#pragma once

#include "kernel/ColourTriple.h"
#include "kernel/compat.h"

typedef orva_vec3f LutColour;

// Clamp to [0, 1]; a NaN maps to 0 so that it always lands on a grid point.
DEVICE_FN float clampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

DEVICE_FN int tetraClampIndex(int i, int top) { return top < i ? top : i; }

DEVICE_FN orva_vec3f tetraEntry(DEVICE_GLOBAL const orva_vec3f* table, int N, int r, int g, int b) {
  const int top = N - 1;
  r = tetraClampIndex(r, top);
  g = tetraClampIndex(g, top);
  b = tetraClampIndex(b, top);
  return table[(r * N + g) * N + b];
}

DEVICE_FN float tetraBlend(float w0, float w1, float w2, float w3, float a, float b, float c, float d) {
  return device_fmaf(w0, a, device_fmaf(w1, b, device_fmaf(w2, c, w3 * d)));
}

DEVICE_FN float tetraMax(float a, float b) { return a < b ? b : a; }
DEVICE_FN float tetraMin(float a, float b) { return b < a ? b : a; }

DEVICE_FN LutColour tetrahedral(DEVICE_GLOBAL const orva_vec3f* table, int N, LutColour s) {
  const float cR = clampUnit(s.r), cG = clampUnit(s.g), cB = clampUnit(s.b);
  const float last = (float)(N - 1);
  // c in [0, 1] and N - 1 small, so the products convert to int safely.
  const int iR = (int)(cR * last), iG = (int)(cG * last), iB = (int)(cB * last);
  const float fR = device_fmaf(cR, last, -(float)iR);
  const float fG = device_fmaf(cG, last, -(float)iG);
  const float fB = device_fmaf(cB, last, -(float)iB);

  const bool crg = fR > fG, cgb = fG > fB, crb = fR > fB, cbr = fB > fR, cbg = fB > fG;
  const int i0 = crg && (cgb || crb);
  const int i1 = !crg && !cbg;
  const int i2 = 1 - (i0 || i1);
  const int i3 = crg || !(cbg || cbr);
  const int i4 = !crg || cgb;
  const int i5 = 1 - (i3 && i4);

  const orva_vec3f t0 = tetraEntry(table, N, iR, iG, iB);
  const orva_vec3f t1 = tetraEntry(table, N, iR + i0, iG + i1, iB + i2);
  const orva_vec3f t2 = tetraEntry(table, N, iR + i3, iG + i4, iB + i5);
  const orva_vec3f t3 = tetraEntry(table, N, iR + 1, iG + 1, iB + 1);

  const float fmaxv = tetraMax(tetraMax(fR, fG), fB);
  const float fminv = tetraMin(tetraMin(fR, fG), fB);
  const float fmid = fR + fG + fB - fmaxv - fminv;
  const float w0 = 1.0f - fmaxv, w1 = fmaxv - fmid, w2 = fmid - fminv, w3 = fminv;

  LutColour m;
  m.r = tetraBlend(w0, w1, w2, w3, t0.r, t1.r, t2.r, t3.r);
  m.g = tetraBlend(w0, w1, w2, w3, t0.g, t1.g, t2.g, t3.g);
  m.b = tetraBlend(w0, w1, w2, w3, t0.b, t1.b, t2.b, t3.b);
  return m;
}
