#include "ProcessIMFilter.h"

#include <algorithm>
#include <cstdint>

PlaneExtent interiorExtent(const PlanarPixel& buffer) {
  for (int c = 0; c < 3; ++c) {
    if (buffer.planes[c] == nullptr) return {};
  }
  const uint64_t twoBorders = 2ull * buffer.border;
  const uint64_t twoRowBorders = 2ull * buffer.rowBorder;
  if (buffer.width <= twoBorders || buffer.height <= twoRowBorders) return {};
  const uint64_t w = buffer.width - twoBorders;
  const uint64_t h = buffer.height - twoRowBorders;
  if (w > INT32_MAX || h > INT32_MAX) return {};
  return {int(w), int(h)};
}

bool sameGeometry(const PlanarPixel& a, const PlanarPixel& b) {
  return a.width == b.width && a.height == b.height && a.border == b.border && a.rowBorder == b.rowBorder;
}

PlaneRange windowToPlaneRange(const OfxRectI& window, const OfxRectI& bounds, PlaneExtent extent) {
  // 64-bit differences: window and bounds may lie anywhere in int range.
  auto clip = [](int64_t v, int limit) { return int(std::clamp<int64_t>(v, 0, limit)); };
  PlaneRange r;
  r.x0 = clip(int64_t(window.x1) - bounds.x1, extent.width);
  r.x1 = clip(int64_t(window.x2) - bounds.x1, extent.width);
  r.y0 = clip(int64_t(window.y1) - bounds.y1, extent.height);
  r.y1 = clip(int64_t(window.y2) - bounds.y1, extent.height);
  return r;
}

int filterRadius(int kernelLength) {
  // roundf(L * 0.5) rounds halves away from zero, so it equals (L + 1) / 2.
  return (kernelLength + 1) / 2 - 1;
}

KernelSet fitKernelSet(const KernelSet& kernels, int kernelLength) {
  KernelSet fitted;
  for (int c = 0; c < 3; ++c) {
    fitted[c].assign(size_t(std::max(kernelLength, 0)), 0.0f);
    const size_t n = std::min(fitted[c].size(), kernels[c].size());
    std::copy_n(kernels[c].begin(), n, fitted[c].begin());
  }
  return fitted;
}

namespace {

float* scratchRow(const FilterPlane& plane, const PlanarPixel& g, int y) {
  return plane.scratch + (size_t(y) + g.rowBorder) * g.width;
}

// Offsets of the first and last tap relative to the centre pixel.
struct TapSpan {
  int lo, hi;
};
TapSpan tapSpan(int kernelLength) {
  const int r = filterRadius(kernelLength);
  return {-r, kernelLength - 1 - r};
}

}  // namespace

void verticalPassRow(const FilterPlane& plane, const PlanarPixel& g, int y, int c0, int c1) {
  const PlaneExtent e = interiorExtent(g);
  float* acc = scratchRow(plane, g, y) + g.border;
  for (int x = c0; x < c1; ++x) acc[x] = 0.0f;
  const int r = filterRadius(plane.kernelLength);
  for (int t = 0; t < plane.kernelLength; ++t) {
    const int row = std::clamp(y - r + t, 0, e.height - 1);
    const float* src = plane.source + (size_t(row) + g.rowBorder) * g.width + g.border;
    const float w = plane.weights[t];
    // Tap loop outside, columns inside: every element still adds its
    // products in ascending tap order, and the inner loop vectorises.
    for (int x = c0; x < c1; ++x) {
      const float product = w * src[x];
      acc[x] = acc[x] + product;
    }
  }
}

void replicateScratchRowEdges(const FilterPlane& plane, const PlanarPixel& g, int y, int c0, int c1) {
  const PlaneExtent e = interiorExtent(g);
  float* row = scratchRow(plane, g, y);
  const size_t b = g.border;
  if (c0 <= 0 && c1 > 0) std::fill(row, row + b, row[b]);
  if (c0 < e.width && c1 >= e.width) {
    float* last = row + b + size_t(e.width) - 1;
    std::fill(last + 1, last + 1 + b, *last);
  }
}

void horizontalPassRow(const FilterPlane& plane, const PlanarPixel& g, int y, int x0, int x1, float* out) {
  const PlaneExtent e = interiorExtent(g);
  const float* row = scratchRow(plane, g, y) + g.border;  // interior column 0
  const float* w = plane.weights;
  const int L = plane.kernelLength;
  const TapSpan span = tapSpan(L);
  const int64_t b = g.border;
  // Columns whose taps all fall inside the row including its margins.
  const int fastBegin = int(std::clamp<int64_t>(-b - span.lo, x0, std::max(x0, x1)));
  const int fastEnd = int(std::clamp<int64_t>(e.width + b - span.hi, fastBegin, std::max(fastBegin, x1)));

  auto clampedTaps = [&](int x) {
    float sum = 0.0f;
    for (int t = 0; t < L; ++t) {
      const int sx = std::clamp(x + span.lo + t, 0, e.width - 1);
      const float product = w[t] * row[sx];
      sum = sum + product;
    }
    return sum;
  };

  for (int x = x0; x < fastBegin; ++x) out[x - x0] = clampedTaps(x);
  float* fastOut = out + (fastBegin - x0);
  const int n = fastEnd - fastBegin;
  for (int i = 0; i < n; ++i) fastOut[i] = 0.0f;
  for (int t = 0; t < L; ++t) {
    const float* src = row + fastBegin + span.lo + t;
    const float wt = w[t];
    for (int i = 0; i < n; ++i) {
      const float product = wt * src[i];
      fastOut[i] = fastOut[i] + product;
    }
  }
  for (int x = fastEnd; x < x1; ++x) out[x - x0] = clampedTaps(x);
}

void filterRow(const FilterPlane& plane, const PlanarPixel& g, int y, int x0, int x1, float* out) {
  const PlaneExtent e = interiorExtent(g);
  if (x1 <= x0 || e.empty()) return;
  const TapSpan span = tapSpan(plane.kernelLength);
  // Columns the horizontal taps of [x0, x1) reach, clipped to the image.
  const int c0 = std::clamp(x0 + std::min(span.lo, 0), 0, e.width);
  const int c1 = std::clamp(x1 + std::max(span.hi, 0), c0, e.width);
  verticalPassRow(plane, g, y, c0, c1);
  replicateScratchRowEdges(plane, g, y, c0, c1);
  horizontalPassRow(plane, g, y, x0, x1, out);
}

void separableFilterRows(const FilterPlane& plane, float* output, const PlanarPixel& g, const PlaneRange& range) {
  if (range.empty() || interiorExtent(g).empty()) return;
  for (int y = range.y0; y < range.y1; ++y) filterRow(plane, g, y, range.x0, range.x1, output + g.index(range.x0, y));
}

void blendPlaneRows(float* output, const float* source, const PlanarPixel& g, const PlaneRange& range, float mix) {
  const float keep = 1.0f - mix;
  for (int y = range.y0; y < range.y1; ++y) {
    const size_t rowStart = g.index(range.x0, y);
    float* out = output + rowStart;
    const float* src = source + rowStart;
    const int n = range.x1 - range.x0;
    if (mix == 0.0f) {
      for (int i = 0; i < n; ++i) out[i] = src[i];
    } else {
      for (int i = 0; i < n; ++i) out[i] = out[i] * mix + src[i] * keep;
    }
  }
}
