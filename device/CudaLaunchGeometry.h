// Block and grid extents of every CUDA launch, computed on the host. The
// launchers take their geometry from here, and the render checks here
// whether a frame's launches fit the device's grid limits at all.
#pragma once

#include <cstdint>

struct CudaExtent {
  uint64_t x = 1, y = 1, z = 1;
  // Written out: the CUDA compiler builds this header as C++17.
  bool operator==(const CudaExtent& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct CudaLaunch {
  CudaExtent grid;
  CudaExtent block;
};

enum class CudaKernel {
  ConvertToPlanar,
  ConvertFromPlanarAlpha,
  RGBAGain,
  IMFilterRows,     // imfilter pass 1, over the image
  IMFilterColumns,  // imfilter pass 2, over the transposed image
  Blend,
  Subtract,
  ApplyLUT,
  ApplyInvLUT,
  DrivingNoise,
  FilterNoise,
  LUT3D,
};

inline constexpr CudaKernel kAllCudaKernels[] = {
    CudaKernel::ConvertToPlanar, CudaKernel::ConvertFromPlanarAlpha, CudaKernel::RGBAGain,
    CudaKernel::IMFilterRows,    CudaKernel::IMFilterColumns,        CudaKernel::Blend,
    CudaKernel::Subtract,        CudaKernel::ApplyLUT,               CudaKernel::ApplyInvLUT,
    CudaKernel::DrivingNoise,    CudaKernel::FilterNoise,            CudaKernel::LUT3D};

// Edge of the square tile of the separable filter on CUDA (the kernel
// imfilter32).
inline constexpr uint32_t kFilterTile = 32;
// Per-pixel kernels run in rows of 64 threads.
inline constexpr uint32_t kRowBlock = 64;

// The limits every device of compute capability 3.0 and later has.
inline constexpr uint64_t kMaxGridX = 2147483647u;
inline constexpr uint64_t kMaxGridYZ = 65535u;

constexpr uint64_t ceilDiv(uint64_t n, uint32_t d) { return (n + d - 1) / d; }

// The launch of `kernel` over an image of width x height pixels (for the
// filter's second pass too: it swaps the extents itself). Threads past the
// last column or row exist in the last blocks; every kernel tests its
// coordinates.
constexpr CudaLaunch cudaLaunchFor(CudaKernel kernel, uint32_t width, uint32_t height) {
  switch (kernel) {
    case CudaKernel::IMFilterRows:
      return {{ceilDiv(width, kFilterTile), ceilDiv(height, kFilterTile), 1}, {kFilterTile, kFilterTile, 1}};
    case CudaKernel::IMFilterColumns:
      return {{ceilDiv(height, kFilterTile), ceilDiv(width, kFilterTile), 1}, {kFilterTile, kFilterTile, 1}};
    default:
      return {{ceilDiv(width, kRowBlock), height, 1}, {kRowBlock, 1, 1}};
  }
}

// Whether the device can run the launch: a grid of at least one block and
// within the grid limits.
constexpr bool cudaLaunchFits(const CudaLaunch& launch) {
  const CudaExtent& g = launch.grid;
  return g.x >= 1 && g.y >= 1 && g.z >= 1 && g.x <= kMaxGridX && g.y <= kMaxGridYZ && g.z <= kMaxGridYZ;
}

// Whether every launch of a render over a width x height frame fits; a
// frame taller than 65535 rows, for one, cannot run in rows of 64 threads.
constexpr bool cudaFrameFits(uint32_t width, uint32_t height) {
  for (CudaKernel kernel : kAllCudaKernels) {
    if (!cudaLaunchFits(cudaLaunchFor(kernel, width, height))) return false;
  }
  return true;
}
