// Detail blur and halation spread on CUDA: the separable filter, then the
// blend with the source unless the mix is exactly 1.
#include "stages/cuda/CudaLaunch.cuh"
#include "kernel/kernels/ProcessRGBAFilter.kernel.h"

using namespace cudalaunch;

CudaStatus RunCudaKernelRGBAFilter(void* stream, const PlanarPixel& source, PlanarPixel& scratch, PlanarPixel& output,
                                   const CudaFilterTaps& taps, int kernelLength, float mix) {
  const CudaStatus filtered = RunCudaKernelIMFilter(stream, source, scratch, output, taps, kernelLength);
  if (filtered != CudaStatus::Ok || mix == 1.0f) return filtered;
  const int w = int(output.width), h = int(output.height);
  for (int c = 0; c < 3; ++c) {
    if (!launchChecked("Blend", stream, CudaKernel::Blend, w, h, Blend, plane(output, c), plane(source, c), w, h, mix))
      return CudaStatus::Failed;
  }
  return CudaStatus::Ok;
}
