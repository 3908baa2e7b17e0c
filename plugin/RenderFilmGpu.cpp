// Preparation of GPU renders: image checks and CUDA buffer allocation.
#include "plugin/RenderFilmGpu.h"

#include <cstring>
#include <memory>

#ifdef EMULSA_HAS_CUDA
#include "device/PlanarPixelCuda.h"
#include "device/CudaLaunchGeometry.h"
#endif

using namespace OFX;

bool gpuImagesAreServed(const Image& src, const Image& dst, const OfxRectI& renderWindow) {
  // This is the byte length of a packed float RGBA row of the window. For example, a width of 1920
  // gives 1920 × 4 × 4 = 30720. The 64-bit product keeps very wide windows from overflowing.
  const int64_t packedRow = int64_t(renderWindow.x2 - renderWindow.x1) * 4 * int64_t(sizeof(float));
  for (const Image* image : {&src, &dst}) {
    // The bounds are compared byte for byte, so an image offset from the window, or larger than it
    // by even one pixel, is refused.
    if (std::memcmp(&image->getBounds(), &renderWindow, sizeof(OfxRectI)) != 0) return false;
    if (image->getRowBytes() != packedRow || image->getPixelData() == nullptr) return false;
  }
  return true;
}

void allocateCudaPlanes(PlanarPixelCollection& planes, void* stream, uint32_t width, uint32_t height) {
#ifdef EMULSA_HAS_CUDA
  // The size is checked before any buffer is made, so an oversized frame allocates nothing.
  if (!cudaFrameFits(width, height)) {
    Log::print("CUDA: a %u x %u frame exceeds the device's launch limits", width, height);
    throwSuiteStatusException(kOfxStatErrUnsupported);
  }
  auto make = [&](std::unique_ptr<PlanarPixel>& slot) {
    auto buffer = std::make_unique<PlanarPixelCuda>(stream, width, height);
    const bool complete = buffer->allocated();
    // The buffer moves into its slot before the check, so a partial allocation still belongs to
    // the collection and is released with it.
    slot = std::move(buffer);
    // Nothing may run on a missing plane.
    if (!complete) throwSuiteStatusException(kOfxStatErrMemory);
  };
  make(planes.srcPlanes);
  make(planes.workB);
  make(planes.workA);
  make(planes.scratch);
#else
  (void)planes;
  (void)stream;
  (void)width;
  (void)height;
  Log::print("CUDA back-end not built into this version");
  throwSuiteStatusException(kOfxStatErrUnsupported);
#endif
}
