// What every CUDA launcher shares: device copies of host tables that are
// released when the launcher returns, launches with the geometry of
// CudaLaunchGeometry.h on the host's stream, and the error check after each
// checked launch.
#pragma once

#include <cuda_runtime.h>

#include <cstddef>
#include <cstdint>

#include "device/CudaLaunchGeometry.h"
#include "stages/cuda/CudaLaunchers.h"
#include "device/CudaLibrary.h"
#include "support/ofxsCore.h"

namespace cudalaunch {

inline dim3 toDim3(const CudaExtent& e) { return dim3(unsigned(e.x), unsigned(e.y), unsigned(e.z)); }

// A device buffer of one launcher call, filled from host data when given.
class DeviceBuffer {
 public:
  DeviceBuffer(void* stream, size_t bytes, const void* hostData = nullptr)
      : m_Stream(stream), m_Address(CUDA::AllocBuffer(stream, bytes, hostData)) {}
  ~DeviceBuffer() {
    if (m_Address) CUDA::FreeBuffer(m_Stream, m_Address);
  }
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;

  bool allocated() const { return m_Address != nullptr; }
  float* floats() const { return static_cast<float*>(m_Address); }

 private:
  void* m_Stream;
  void* m_Address;
};

// Launches `kernel` over width x height with the geometry of `shape`.
// Returns false, after logging, for a launch the device cannot take.
template <typename... Params, typename... Args>
bool launch(void* stream, CudaKernel shape, int width, int height, void (*kernel)(Params...), Args... args) {
  const CudaLaunch geometry = cudaLaunchFor(shape, uint32_t(width), uint32_t(height));
  if (width <= 0 || height <= 0 || !cudaLaunchFits(geometry)) {
    OFX::Log::print("CUDA: no launch over %d x %d fits the device", width, height);
    return false;
  }
  kernel<<<toDim3(geometry.grid), toDim3(geometry.block), 0, static_cast<cudaStream_t>(stream)>>>(
      static_cast<Params>(args)...);
  return true;
}

// A launch followed by the error check under the kernel's name.
template <typename... Params, typename... Args>
bool launchChecked(const char* name, void* stream, CudaKernel shape, int width, int height,
                   void (*kernel)(Params...), Args... args) {
  if (!launch(stream, shape, width, height, kernel, args...)) return false;
  return CUDA::CheckError(name);
}

// The three planes of a buffer as device addresses.
inline float* plane(const PlanarPixel& buffer, int c) { return static_cast<float*>(buffer.planes[c]); }

inline bool hasPlanes(const PlanarPixel& buffer) {
  return buffer.planes[0] && buffer.planes[1] && buffer.planes[2];
}

// Buffers a launcher works on must be complete and of one size; a host
// table it needs must be there.
inline bool usable(const char* launcher, std::initializer_list<const PlanarPixel*> buffers) {
  const PlanarPixel* first = *buffers.begin();
  for (const PlanarPixel* b : buffers) {
    if (!hasPlanes(*b) || b->width != first->width || b->height != first->height || b->border != 0) {
      OFX::Log::print("%s: device buffers missing or of different sizes", launcher);
      return false;
    }
  }
  return true;
}

}  // namespace cudalaunch
