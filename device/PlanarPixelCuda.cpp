// CUDA planar buffers: three device planes per buffer.
#include "device/PlanarPixelCuda.h"

#include "device/CudaLibrary.h"

PlanarPixelCuda::PlanarPixelCuda(void* stream, uint32_t imageWidth, uint32_t imageHeight) : m_Stream(stream) {
  border = 0;
  width = imageWidth;
  height = imageHeight;
  // Each plane is height × width floats with no margin; for example, 1920 × 1080 gives 8,294,400
  // bytes per plane.
  const unsigned long bytes = planeBytes();
  for (auto& plane : planes) plane = CUDA::AllocBuffer(m_Stream, bytes, nullptr);
}

PlanarPixelCuda::~PlanarPixelCuda() {
  for (auto* plane : planes) CUDA::FreeBuffer(m_Stream, plane);
}
