// Planar buffers on std::vector storage for the stage tests, plus a plain
// clamp-to-edge reference of the separable filter.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "device/PlanarPixel.h"

// Marks elements nobody may write (or, as NaN, read).
constexpr float kSentinel = -12345.0f;
inline const float kPoison = std::numeric_limits<float>::quiet_NaN();

struct StageTestPlanes {
  std::array<std::vector<float>, 3> data;
  PlanarPixel desc;
  int imageWidth, imageHeight;

  // Rows get the same margin as the sides unless rowBorder is given.
  StageTestPlanes(int w, int h, uint32_t border, float fill, int rowBorder = -1) : imageWidth(w), imageHeight(h) {
    const uint32_t rb = rowBorder < 0 ? border : uint32_t(rowBorder);
    desc.width = uint32_t(w) + 2 * border;
    desc.height = uint32_t(h) + 2 * rb;
    desc.border = border;
    desc.rowBorder = rb;
    for (int c = 0; c < 3; ++c) {
      data[c].assign(size_t(desc.width) * desc.height, fill);
      desc.planes[c] = data[c].data();
    }
  }
  StageTestPlanes(const StageTestPlanes&) = delete;
  StageTestPlanes& operator=(const StageTestPlanes&) = delete;

  float& at(int c, int x, int y) { return data[c][desc.index(x, y)]; }
  float at(int c, int x, int y) const { return data[c][desc.index(x, y)]; }

  void setInterior(const std::function<float(int c, int x, int y)>& f) {
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < imageHeight; ++y)
        for (int x = 0; x < imageWidth; ++x) at(c, x, y) = f(c, x, y);
  }
  // Every margin element takes the value of the nearest interior pixel.
  void replicateMargins() {
    const int b = int(desc.border), rb = int(desc.rowBorder);
    for (int c = 0; c < 3; ++c)
      for (int row = 0; row < int(desc.height); ++row)
        for (int col = 0; col < int(desc.width); ++col) {
          const int x = std::clamp(col - b, 0, imageWidth - 1);
          const int y = std::clamp(row - rb, 0, imageHeight - 1);
          data[c][size_t(row) * desc.width + size_t(col)] = at(c, x, y);
        }
  }
  std::vector<float> interior(int c) const {
    std::vector<float> v;
    for (int y = 0; y < imageHeight; ++y)
      for (int x = 0; x < imageWidth; ++x) v.push_back(at(c, x, y));
    return v;
  }
  // Margin elements of every plane, in storage order.
  std::vector<float> margins() const {
    std::vector<float> v;
    const int b = int(desc.border), rb = int(desc.rowBorder);
    for (int c = 0; c < 3; ++c)
      for (int row = 0; row < int(desc.height); ++row)
        for (int col = 0; col < int(desc.width); ++col) {
          const bool inside = row >= rb && row < rb + imageHeight && col >= b && col < b + imageWidth;
          if (!inside) v.push_back(data[c][size_t(row) * desc.width + size_t(col)]);
        }
    return v;
  }
};

// Deterministic pseudo-random values in [lo, hi), a pure function of (c, x, y).
inline std::function<float(int, int, int)> randomImage(unsigned seed, float lo = 0.0f, float hi = 1.0f) {
  return [=](int c, int x, int y) {
    uint32_t v = seed ^ (uint32_t(c) * 2654435761u) ^ (uint32_t(x) * 40503u) ^ (uint32_t(y) * 2246822519u);
    v ^= v >> 15;
    v *= 2246822519u;
    v ^= v >> 13;
    v *= 3266489917u;
    v ^= v >> 16;
    return lo + (hi - lo) * float(v >> 8) / float(1u << 24);
  };
}

// An asymmetric kernel of `length` weights (orientation errors show).
inline std::vector<float> rampKernel(int length) {
  std::vector<float> k(static_cast<size_t>(length));
  float sum = 0.0f;
  for (int t = 0; t < length; ++t) sum += k[size_t(t)] = float(t + 1) * (t % 2 ? 0.5f : 1.0f);
  for (float& w : k) w /= sum;
  return k;
}

// Clamp-to-edge separable convolution written the plain way: vertical pass
// over the whole image, then the horizontal pass; weight t at offset t - r,
// r = (L + 1) / 2 - 1; products added in ascending tap order.
inline std::vector<float> referenceFilter(const std::vector<float>& image, int w, int h,
                                          const std::vector<float>& kernel) {
  const int L = int(kernel.size());
  const int r = (L + 1) / 2 - 1;
  auto px = [&](const std::vector<float>& img, int x, int y) {
    return img[size_t(std::clamp(y, 0, h - 1)) * size_t(w) + size_t(std::clamp(x, 0, w - 1))];
  };
  std::vector<float> vertical(image.size()), result(image.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float sum = 0.0f;
      for (int t = 0; t < L; ++t) {
        const float p = kernel[size_t(t)] * px(image, x, y - r + t);
        sum = sum + p;
      }
      vertical[size_t(y) * size_t(w) + size_t(x)] = sum;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float sum = 0.0f;
      for (int t = 0; t < L; ++t) {
        const float p = kernel[size_t(t)] * px(vertical, x - r + t, y);
        sum = sum + p;
      }
      result[size_t(y) * size_t(w) + size_t(x)] = sum;
    }
  return result;
}

// Bitwise float equality that treats NaN like any other pattern.
inline bool sameBits(float a, float b) {
  uint32_t ua, ub;
  std::memcpy(&ua, &a, 4);
  std::memcpy(&ub, &b, 4);
  return ua == ub;
}
