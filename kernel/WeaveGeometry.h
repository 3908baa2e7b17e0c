// Gate-weave geometry and the three-lobe Lanczos filter, shared by the CPU
// routine, the launchers (which compute the geometry on the host) and the
// kernels.
#pragma once

#include "kernel/compat.h"

DEVICE_CONSTANT float kLanczosPi = 3.1415927f;
DEVICE_CONSTANT int kLanczosLobes = 3;
#define LANCZOS_TAPS 7
DEVICE_CONSTANT int kLanczosTaps = LANCZOS_TAPS;

DEVICE_FN float weaveClampF(float v, float lo, float hi) { return v < lo ? lo : (hi < v ? hi : v); }
DEVICE_FN int weaveClampI(int v, int lo, int hi) { return v < lo ? lo : (hi < v ? hi : v); }
DEVICE_FN float weaveMin3(float a, float b, float c) {
  float m = a;
  if (b < m) m = b;
  if (c < m) m = c;
  return m;
}
DEVICE_FN float weaveMax3(float a, float b, float c) {
  float m = a;
  if (m < b) m = b;
  if (m < c) m = c;
  return m;
}

// L(t) = 3 sin(pi t) sin(pi t / 3) / (pi t)^2 on (-3, 3), 1 at 0, 0 outside.
DEVICE_FN float lanczosWeight(float t) {
  if (t == 0.0f) return 1.0f;
  if (t < -3.0f || t > 3.0f) return 0.0f;
  const float pt = kLanczosPi * t;
  return 3.0f * device_sinf(pt) * device_sinf(pt / 3.0f) / (pt * pt);
}

// How far the picture may move on one axis: intensity times amplitude, kept
// within (size - 1) / 2 pixels so that at least one pixel of source remains
// between the margins and the zoom stays positive and finite even on tiny
// images or huge intensities. A NaN product (NaN intensity, or infinity
// times 0) means no weave.
DEVICE_FN float weaveExtent(float intensity, float amplitude, int size) {
  const float e = intensity * amplitude;
  if (e != e) return 0.0f;
  const float cap = size > 1 ? (float)(size - 1) * 0.5f : 0.0f;
  return weaveClampF(e, -cap, cap);
}

typedef struct WeaveGeometry {
  float dx;     // displacement of the source centre, pixels
  float dy;
  float zoom;   // z: output-to-source scale, in (0, 1]
  float scale;  // s = 1 / z, as the CPU routine divides by it
} WeaveGeometry;

// The picture is displaced by the pattern values times the extent and
// enlarged just enough that the displaced source still covers the frame.
// w and h are the image size (at least 1 each).
DEVICE_FN WeaveGeometry weaveGeometry(float patternX, float patternY, float intensity, float amplitudeX,
                                      float amplitudeY, int w, int h) {
  const float ex = weaveExtent(intensity, amplitudeX, w);
  const float ey = weaveExtent(intensity, amplitudeY, h);
  const float fw = (float)w, fh = (float)h;
  WeaveGeometry g;
  g.dx = ex * patternX;
  g.dy = ey * patternY;
  g.zoom = weaveMin3((fw - 2.0f * ex) / fw, (fh - 2.0f * ey) / fh, 1.0f);
  g.scale = weaveMax3(fw / (fw - 2.0f * ex), fh / (fh - 2.0f * ey), 1.0f);
  return g;
}

// The seven taps of one axis around position s in a line of n samples:
// weights and clamped sample indices.
typedef struct LanczosTaps {
  float weight[LANCZOS_TAPS];
  int index[LANCZOS_TAPS];
} LanczosTaps;

// A position as the taps use it: a runaway position is kept from
// overflowing the integer conversion (a position this far out reads only
// edge samples either way), a NaN position reads around 0.
DEVICE_FN float lanczosPosition(float s, int n) {
  const float lo = -8.0f, hi = (float)n + 8.0f;
  return (s != s) ? 0.0f : weaveClampF(s, lo, hi);
}

// Weight and clamped sample index of tap k (0 to 6) around position s (as
// given by lanczosPosition) in a line of n samples.
DEVICE_FN float lanczosTapWeight(float s, int k) {
  const int t = (int)device_floorf(s) + k - kLanczosLobes;
  return lanczosWeight(s - (float)t);
}
DEVICE_FN int lanczosTapIndex(float s, int k, int n) {
  const int t = (int)device_floorf(s) + k - kLanczosLobes;
  return weaveClampI(t, 0, n - 1);
}

DEVICE_FN LanczosTaps lanczosTaps(float s, int n) {
  s = lanczosPosition(s, n);
  LanczosTaps taps;
  for (int k = 0; k < LANCZOS_TAPS; ++k) {
    taps.weight[k] = lanczosTapWeight(s, k);
    taps.index[k] = lanczosTapIndex(s, k, n);
  }
  return taps;
}

// Normalised 7 x 7 Lanczos sample: rows outer, columns inner.
DEVICE_FN float lanczosSample(DEVICE_GLOBAL const float* plane, uint32_t rowStride, const LanczosTaps* tx,
                              const LanczosTaps* ty) {
  float sum = 0.0f, weightSum = 0.0f;
  for (int j = 0; j < LANCZOS_TAPS; ++j) {
    DEVICE_GLOBAL const float* row = plane + (size_t)ty->index[j] * rowStride;
    for (int i = 0; i < LANCZOS_TAPS; ++i) {
      const float w = tx->weight[i] * ty->weight[j];
      sum += w * row[tx->index[i]];
      weightSum += w;
    }
  }
  // The weights of a finite position never cancel out, but a zero sum must
  // not turn into a division by zero.
  return weightSum != 0.0f
             ? sum / weightSum
             : plane[(size_t)ty->index[kLanczosLobes] * rowStride + (size_t)tx->index[kLanczosLobes]];
}
