// Grain filtering on CUDA: the noise planes filtered in place, then added to
// the image by the grain amount.
#include "stages/cuda/CudaLaunch.cuh"
#include "kernel/kernels/ProcessFilterNoise.kernel.h"

using namespace cudalaunch;

CudaStatus RunCudaKernelFilterNoise(void* stream, PlanarPixel& noise, PlanarPixel& scratch, PlanarPixel& image,
                                    const CudaFilterTaps& taps, int kernelLength, float mix) {
  if (!usable("RunCudaKernelFilterNoise", {&image, &noise, &scratch})) return CudaStatus::Failed;
  // In place: pass 1 reads the noise into the scratch, pass 2 the scratch into the noise.
  const CudaStatus filtered = RunCudaKernelIMFilter(stream, noise, scratch, noise, taps, kernelLength);
  if (filtered != CudaStatus::Ok) return filtered;
  const int w = int(image.width), h = int(image.height);
  for (int c = 0; c < 3; ++c) {
    if (!launchChecked("ProcessFilterNoise", stream, CudaKernel::FilterNoise, w, h, ProcessFilterNoise, plane(image, c),
                       plane(noise, c), w, h, mix))
      return CudaStatus::Failed;
  }
  return CudaStatus::Ok;
}
