// A planar buffer backed by exactly-sized vectors, so that any access
// outside a plane is caught by the address sanitizer.
#pragma once

#include <cstdint>
#include <vector>

#include "device/PlanarPixel.h"

class VectorPlanes : public PlanarPixel {
 public:
  // Plane geometry given directly (margins included); element e of plane c
  // starts as c * 100000 + e + seed, so every element is distinct.
  // The row margin matches the side margin unless given.
  VectorPlanes(uint32_t planeWidth, uint32_t planeHeight, uint32_t borderSize, float seed = 0.0f) {
    width = planeWidth;
    height = planeHeight;
    border = borderSize;
    rowBorder = borderSize;
    for (int c = 0; c < 3; ++c) {
      storage[c].resize(size_t(planeWidth) * planeHeight);
      for (size_t e = 0; e < storage[c].size(); ++e) storage[c][e] = float(c) * 100000.0f + float(e) + seed;
      planes[c] = storage[c].empty() ? nullptr : storage[c].data();
    }
  }
  VectorPlanes(const VectorPlanes& other) : PlanarPixel(other) {
    for (int c = 0; c < 3; ++c) {
      storage[c] = other.storage[c];
      planes[c] = storage[c].empty() ? nullptr : storage[c].data();
    }
  }
  VectorPlanes& operator=(const VectorPlanes&) = delete;

  float at(int c, size_t row, size_t col) const { return storage[c][row * width + col]; }

  std::vector<float> storage[3];
};
