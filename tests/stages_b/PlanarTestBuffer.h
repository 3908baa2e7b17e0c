// A planar buffer on std::vector storage for stage tests, with every
// element (margins included) preset so that stray writes show up.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "device/PlanarPixel.h"

constexpr float kUntouched = -777.0f;

struct PlanarTestBuffer {
  std::array<std::vector<float>, 3> storage;
  PlanarPixel desc;
  uint32_t imageWidth, imageHeight;

  PlanarTestBuffer(uint32_t w, uint32_t h, uint32_t border, float fill = kUntouched)
      : imageWidth(w), imageHeight(h) {
    desc.width = w + 2 * border;
    desc.height = h + 2 * border;
    desc.border = border;
    desc.rowBorder = border;
    for (int c = 0; c < 3; ++c) {
      storage[c].assign(size_t(desc.width) * desc.height, fill);
      desc.planes[c] = storage[c].data();
    }
  }
  PlanarTestBuffer(const PlanarTestBuffer&) = delete;
  PlanarTestBuffer& operator=(const PlanarTestBuffer&) = delete;

  // Image pixel (x, y) of plane c.
  float& at(int c, int x, int y) { return storage[c][desc.index(x, y)]; }
  // Element (column, row) of plane c, margins included.
  float& raw(int c, uint32_t col, uint32_t row) { return storage[c][size_t(row) * desc.width + col]; }

  // Sets every element, margins included, as the render's edge
  // replication would: f is evaluated at the nearest image pixel.
  void fill(const std::function<float(int c, int x, int y)>& f) {
    const int b = int(desc.border);
    for (int c = 0; c < 3; ++c)
      for (uint32_t row = 0; row < desc.height; ++row)
        for (uint32_t col = 0; col < desc.width; ++col) {
          int x = std::clamp(int(col) - b, 0, int(imageWidth) - 1);
          int y = std::clamp(int(row) - b, 0, int(imageHeight) - 1);
          raw(c, col, row) = f(c, x, y);
        }
  }
  bool marginsUntouched() {
    const uint32_t b = desc.border;
    for (int c = 0; c < 3; ++c)
      for (uint32_t row = 0; row < desc.height; ++row)
        for (uint32_t col = 0; col < desc.width; ++col) {
          bool interior = row >= b && row < desc.height - b && col >= b && col < desc.width - b;
          if (!interior && raw(c, col, row) != kUntouched) return false;
        }
    return true;
  }
};
