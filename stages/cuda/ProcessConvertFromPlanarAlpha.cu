// Planes into the host's interleaved RGBA image, alpha from a second image.
// The launch is not checked: a failure shows at the next check, under the
// next stage's kernel name.
#include "stages/cuda/CudaLaunch.cuh"
#include "kernel/kernels/ProcessConvertFromPlanarAlpha.kernel.h"

using namespace cudalaunch;

CudaStatus RunCudaKernelConvertFromPlanarAlpha(void* stream, int width, int height, int /*border*/, float** planes,
                                               float* dst, float* alpha) {
  if (dst == nullptr || alpha == nullptr || planes == nullptr || !planes[0] || !planes[1] || !planes[2])
    return CudaStatus::Failed;
  return launch(stream, CudaKernel::ConvertFromPlanarAlpha, width, height, ProcessConvertFromPlanarAlpha, planes[0],
                planes[1], planes[2], dst, alpha, width, height)
             ? CudaStatus::Ok
             : CudaStatus::Failed;
}
