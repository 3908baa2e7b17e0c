// Gate weave on CUDA: the frame's displacement and zoom computed on the host,
// then one Lanczos launch per plane.
#include "stages/cuda/CudaLaunch.cuh"
#include "model/FilmWeavePattern.h"
#include "kernel/kernels/ProcessPixelInterpolate.kernel.h"

using namespace cudalaunch;

CudaStatus RunCudaKernelPixelInterpolate(void* stream, const PlanarPixel& source, PlanarPixel& destination,
                                         float intensity, float horizontalAmplitude, float verticalAmplitude,
                                         unsigned long frame) {
  if (!usable("RunCudaKernelPixelInterpolate", {&destination, &source})) return CudaStatus::Failed;
  const int w = int(destination.width), h = int(destination.height);
  const size_t entry = size_t(frame % kFilmWeaveLength);
  const WeaveGeometry g = weaveGeometry(kFilmWeaveX[entry], kFilmWeaveY[entry], intensity, horizontalAmplitude,
                                        verticalAmplitude, w, h);
  const float xCenter = float(w) / 2.0f + g.dx;
  const float yCenter = float(h) / 2.0f + g.dy;
  for (int c = 0; c < 3; ++c) {
    if (!launchChecked("lanczos", stream, CudaKernel::Lanczos, w, h, lanczos, plane(destination, c), plane(source, c),
                       w, h, xCenter, yCenter, g.zoom))
      return CudaStatus::Failed;
  }
  return CudaStatus::Ok;
}
