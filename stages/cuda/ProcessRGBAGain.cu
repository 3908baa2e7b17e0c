// Log-space gain on CUDA: one launch per plane with the renormalising
// divisor computed on the host, the encode table uploaded once.
#include "stages/cuda/CudaLaunch.cuh"
#include "kernel/kernels/ProcessRGBAGain.kernel.h"

using namespace cudalaunch;

namespace {
constexpr size_t kEncodeTableBytes = 262144 * sizeof(float);
}

CudaStatus RunCudaKernelRGBAGain(void* stream, int width, int height, float mix, const float* gains,
                                 const float* encodeTable, const PlanarPixel& source, PlanarPixel& destination) {
  if (!usable("RunCudaKernelRGBAGain", {&destination, &source})) return CudaStatus::Failed;
  if (width < 1 || height < 1 || uint32_t(width) > destination.width || uint32_t(height) > destination.height) {
    OFX::Log::print("RunCudaKernelRGBAGain: %d x %d exceeds the planes", width, height);
    return CudaStatus::Failed;
  }
  if (gains == nullptr || encodeTable == nullptr) {
    OFX::Log::print("RunCudaKernelRGBAGain: no gains or no encode table");
    return CudaStatus::Failed;
  }
  DeviceBuffer table(stream, kEncodeTableBytes, encodeTable);
  if (!table.allocated()) return CudaStatus::OutOfMemory;
  for (int c = 0; c < 3; ++c) {
    // The kernel divides by this, as the CPU routine does (not a reciprocal).
    const float gainDivisor = 1.0f + gains[c];
    if (!launchChecked("ProcessRGBAGain", stream, CudaKernel::RGBAGain, width, height, ProcessRGBAGain,
                       plane(destination, c), plane(source, c), table.floats(), width, height, mix, gains[c],
                       gainDivisor))
      return CudaStatus::Failed;
  }
  return CudaStatus::Ok;
}
