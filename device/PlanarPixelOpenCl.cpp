// Planar buffers on the host's OpenCL device.
#include "device/OpenClLibrary.h"
#include "device/PlanarPixel.h"

PlanarPixelOpenCl::PlanarPixelOpenCl(void* queue, uint32_t imageWidth, uint32_t imageHeight) {
  width = imageWidth;
  height = imageHeight;
  border = 0;
  const unsigned long bytes = (unsigned long)planeBytes();
  for (int c = 0; c < 3; ++c) {
    // A zero-sized image allocates nothing and so throws the memory status, just as a failed
    // allocation does.
    planes[c] = bytes ? OpenCl::AllocBuffer(queue, bytes, nullptr) : nullptr;
    if (!planes[c]) {
      // The constructor throws, so the destructor never runs, and the planes made so far must be
      // released here.
      for (int k = 0; k < c; ++k) OpenCl::FreeBuffer(planes[k]);
      OFX::throwSuiteStatusException(kOfxStatErrMemory);
    }
  }
}

PlanarPixelOpenCl::~PlanarPixelOpenCl() {
  for (int c = 0; c < 3; ++c) {
    if (planes[c]) OpenCl::FreeBuffer(planes[c]);
    planes[c] = nullptr;
  }
}
