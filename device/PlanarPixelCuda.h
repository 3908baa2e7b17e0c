// Planar buffers in CUDA device memory, allocated and released on the
// host's stream. Device buffers carry no margin.
#pragma once

#include <cstdint>

#include "device/PlanarPixel.h"

class PlanarPixelCuda : public PlanarPixel {
 public:
  // Three planes of imageWidth x imageHeight floats on `stream`. A plane the
  // device could not provide stays null (the failure is logged); check
  // allocated() before running anything on the buffer.
  PlanarPixelCuda(void* stream, uint32_t imageWidth, uint32_t imageHeight);
  ~PlanarPixelCuda() override;

  PlanarPixelCuda(const PlanarPixelCuda&) = delete;
  PlanarPixelCuda& operator=(const PlanarPixelCuda&) = delete;

  bool allocated() const { return planes[0] && planes[1] && planes[2]; }

 private:
  void* m_Stream;
};
