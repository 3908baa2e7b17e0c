// Planar working buffers: three float planes (R, G, B) with an optional
// edge-replicated margin, on the host or on a GPU back-end.
#pragma once

#include <cstdint>
#include <memory>

#include "support/ofxsCore.h"

// Non-owning descriptor; derived classes own the planes.
class PlanarPixel {
 public:
  uint32_t height = 0;  // rows per plane, margins included
  uint32_t width = 0;   // floats per row (= row stride), margins included
  uint32_t border = 0;  // margin left and right of every row; 0 for device buffers
  // Margin above and below the image. The filters clamp rows themselves, so
  // a render keeps none (thin images would pay for rows nothing reads);
  // a buffer that has one keeps it edge-replicated like the side margins.
  uint32_t rowBorder = 0;
  void* planes[3] = {nullptr, nullptr, nullptr};

  PlanarPixel() = default;
  PlanarPixel(const PlanarPixel&) = default;
  PlanarPixel& operator=(const PlanarPixel&) = default;
  virtual ~PlanarPixel() = default;

  float* plane(int c) const { return static_cast<float*>(planes[c]); }
  // Element index of image pixel (x, y) in a plane.
  size_t index(int x, int y) const {
    return size_t(int64_t(y) + rowBorder) * width + size_t(int64_t(x) + border);
  }
  size_t planeBytes() const { return size_t(height) * width * sizeof(float); }
};

inline bool hasPlanes(const PlanarPixel& p) { return p.planes[0] && p.planes[1] && p.planes[2]; }

// Host planes in image memory obtained from the host, locked for the
// buffer's lifetime.
class PlanarPixelCPU : public PlanarPixel {
 public:
  // imageWidth x imageHeight interior plus `border` columns left and right
  // and `rowBorder` rows above and below.
  PlanarPixelCPU(OFX::ImageEffect* effect, uint32_t imageWidth, uint32_t imageHeight, uint32_t border,
                 uint32_t rowBorder);
  ~PlanarPixelCPU() override;

 private:
  std::unique_ptr<OFX::ImageMemory> memory_[3];
};

// Device planes: three read-write buffers in the context of the host's
// OpenCL command queue, border 0. Throws the OpenFX memory status when a
// plane cannot be allocated (planes already made are released).
class PlanarPixelOpenCl : public PlanarPixel {
 public:
  PlanarPixelOpenCl(void* queue, uint32_t imageWidth, uint32_t imageHeight);
  ~PlanarPixelOpenCl() override;
  PlanarPixelOpenCl(const PlanarPixelOpenCl&) = delete;
  PlanarPixelOpenCl& operator=(const PlanarPixelOpenCl&) = delete;
};

class PlanarPixelCollection {
 public:
  std::unique_ptr<PlanarPixel> srcPlanes, workA, workB, scratch;
  PlanarPixelCollection() = default;
  PlanarPixelCollection(const PlanarPixelCollection&) = delete;
  PlanarPixelCollection& operator=(const PlanarPixelCollection&) = delete;
  ~PlanarPixelCollection();  // destroys scratch, workB, workA, srcPlanes in that order
};

// Refills all four margins of every plane by edge replication.
void makeBorder(PlanarPixel& buffer);
// Fills dst's left and right margins of every interior row from src's edge pixels.
void copyHBorder(PlanarPixel& dst, const PlanarPixel& src);
