// Gate-weave geometry and the three-lobe Lanczos filter, as plain functions
// that the GPU launchers and kernels mirror.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

constexpr float kLanczosPi = 3.1415927f;
constexpr int kLanczosLobes = 3;
constexpr int kLanczosTaps = 2 * kLanczosLobes + 1;

// L(t) = 3 sin(pi t) sin(pi t / 3) / (pi t)^2 on (-3, 3), 1 at 0, 0 outside.
inline float lanczosWeight(float t) {
  if (t == 0.0f) return 1.0f;
  if (t < -3.0f || t > 3.0f) return 0.0f;
  const float pt = kLanczosPi * t;
  return 3.0f * std::sin(pt) * std::sin(pt / 3.0f) / (pt * pt);
}

// How far the picture may move on one axis: intensity times amplitude, kept
// within (size - 1) / 2 pixels so that at least one pixel of source remains
// between the margins and the zoom stays positive and finite even on tiny
// images or huge intensities. A NaN product (NaN intensity, or infinity
// times 0) means no weave.
inline float weaveExtent(float intensity, float amplitude, int size) {
  const float e = intensity * amplitude;
  if (std::isnan(e)) return 0.0f;
  const float cap = size > 1 ? float(size - 1) * 0.5f : 0.0f;
  return std::clamp(e, -cap, cap);
}

struct WeaveGeometry {
  float dx = 0.0f, dy = 0.0f;  // displacement of the source centre, pixels
  float zoom = 1.0f;           // z: output-to-source scale, in (0, 1]
  float scale = 1.0f;          // s = 1 / z, as the CPU routine divides by it
};

// The picture is displaced by the pattern values times the extent and
// enlarged just enough that the displaced source still covers the frame.
// w and h are the image size (at least 1 each).
inline WeaveGeometry weaveGeometry(float patternX, float patternY, float intensity, float amplitudeX,
                                   float amplitudeY, int w, int h) {
  const float ex = weaveExtent(intensity, amplitudeX, w);
  const float ey = weaveExtent(intensity, amplitudeY, h);
  const float fw = float(w), fh = float(h);
  WeaveGeometry g;
  g.dx = ex * patternX;
  g.dy = ey * patternY;
  g.zoom = std::min({(fw - 2.0f * ex) / fw, (fh - 2.0f * ey) / fh, 1.0f});
  g.scale = std::max({fw / (fw - 2.0f * ex), fh / (fh - 2.0f * ey), 1.0f});
  return g;
}

// Source position, in buffer coordinates (border b), of output pixel p along
// one axis of an image of `size` pixels; double arithmetic, rounded once.
inline float weaveSourcePosition(int p, int size, float scale, float displacement, uint32_t b) {
  const double half = double(size) / 2.0;
  return float((double(p) - half) / double(scale) + half + double(displacement) + double(b));
}

// The seven taps of one axis around position s in a line of n samples:
// weights and clamped sample indices.
struct LanczosTaps {
  float weight[kLanczosTaps];
  int index[kLanczosTaps];
};

inline LanczosTaps lanczosTaps(float s, int n) {
  // Keeps a runaway position from overflowing the integer conversion; a
  // position this far out reads only edge samples either way.
  const float lo = -8.0f, hi = float(n) + 8.0f;
  s = std::isnan(s) ? 0.0f : std::clamp(s, lo, hi);
  const int s0 = int(std::floor(s));
  LanczosTaps taps;
  for (int k = 0; k < kLanczosTaps; ++k) {
    const int t = s0 + k - kLanczosLobes;
    taps.weight[k] = lanczosWeight(s - float(t));
    taps.index[k] = std::clamp(t, 0, n - 1);
  }
  return taps;
}

// Normalised 7 x 7 Lanczos sample: rows outer, columns inner.
inline float lanczosSample(const float* plane, uint32_t rowStride, const LanczosTaps& tx, const LanczosTaps& ty) {
  float sum = 0.0f, weightSum = 0.0f;
  for (int j = 0; j < kLanczosTaps; ++j) {
    const float* row = plane + size_t(ty.index[j]) * rowStride;
    for (int i = 0; i < kLanczosTaps; ++i) {
      const float w = tx.weight[i] * ty.weight[j];
      sum += w * row[tx.index[i]];
      weightSum += w;
    }
  }
  // The weights of a finite position never cancel out, but a zero sum must
  // not turn into a division by zero.
  return weightSum != 0.0f ? sum / weightSum : plane[size_t(ty.index[kLanczosLobes]) * rowStride + size_t(tx.index[kLanczosLobes])];
}
