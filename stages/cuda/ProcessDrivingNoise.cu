// Grain synthesis on CUDA: one launch over the frame with the stock's grain
// curves uploaded for the call.
#include <algorithm>
#include <memory>

#include "stages/cuda/CudaLaunch.cuh"
#include "kernel/kernels/ProcessDrivingNoise.kernel.h"

using namespace cudalaunch;

CudaStatus RunCudaKernelDrivingNoise(void* stream, const PlanarPixel& source, PlanarPixel& output,
                                     const std::vector<float>& domain, const CudaFilterTaps& slopes,
                                     const CudaFilterTaps& intercepts, const std::array<float, 3>& meanCorrelation,
                                     unsigned int frame) {
  if (!usable("RunCudaKernelDrivingNoise", {&source, &output})) return CudaStatus::Failed;
  // The kernel reads domain, slopes and intercepts at the same indices.
  size_t points = domain.size();
  for (int c = 0; c < 3; ++c) points = std::min({points, slopes[c].size(), intercepts[c].size()});
  if (points == 0) {
    OFX::Log::print("RunCudaKernelDrivingNoise: empty grain curve");
    return CudaStatus::Failed;
  }
  const size_t bytes = points * sizeof(float);
  const std::vector<float>* tables[7] = {&domain,        &slopes[0],     &slopes[1],    &slopes[2],
                                         &intercepts[0], &intercepts[1], &intercepts[2]};
  std::unique_ptr<DeviceBuffer> device[7];
  for (int t = 0; t < 7; ++t) {
    device[t] = std::make_unique<DeviceBuffer>(stream, bytes, tables[t]->data());
    if (!device[t]->allocated()) return CudaStatus::OutOfMemory;
  }
  MeanIntraCorrelation means;
  for (int c = 0; c < 3; ++c) means.val[c] = meanCorrelation[c];
  const int w = int(source.width), h = int(source.height);
  // A domain that never decreases is searched by bisection on the device.
  const int domainSorted = std::is_sorted(domain.begin(), domain.begin() + ptrdiff_t(points)) ? 1 : 0;
  const bool ran = launchChecked(
      "ProcessDrivingNoise", stream, CudaKernel::DrivingNoise, w, h, ProcessDrivingNoise, plane(output, 0),
      plane(output, 1), plane(output, 2), plane(source, 0), plane(source, 1), plane(source, 2), device[0]->floats(),
      device[1]->floats(), device[2]->floats(), device[3]->floats(), device[4]->floats(), device[5]->floats(),
      device[6]->floats(), w, h, int(points), means, uint32_t(frame), domainSorted);
  return ran ? CudaStatus::Ok : CudaStatus::Failed;
}
