// The host's interleaved RGBA image into planes. The launch is not checked:
// a failure shows at the next check, under the next stage's kernel name.
#include "stages/cuda/CudaLaunch.cuh"
#include "kernel/kernels/ProcessConvertToPlanar.kernel.h"

using namespace cudalaunch;

CudaStatus RunCudaKernelConvertToPlanar(void* stream, int width, int height, int /*border*/, const float* src,
                                        float** planes, float lowest, float highest) {
  if (src == nullptr || planes == nullptr || !planes[0] || !planes[1] || !planes[2]) return CudaStatus::Failed;
  return launch(stream, CudaKernel::ConvertToPlanar, width, height, ProcessConvertToPlanar, src, planes[0], planes[1],
                planes[2], width, height, lowest, highest)
             ? CudaStatus::Ok
             : CudaStatus::Failed;
}
