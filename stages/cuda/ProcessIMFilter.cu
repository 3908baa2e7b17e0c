// The separable filter on CUDA: per plane, rows into the transposed scratch,
// then the scratch's rows (the source's columns) back into the output.
#include "stages/cuda/CudaLaunch.cuh"
#include "kernel/kernels/ProcessIMFilter.kernel.h"

static_assert(BLOCKDIM == kFilterTile, "the filter's tile and its launch geometry must agree");

using namespace cudalaunch;

CudaStatus RunCudaKernelIMFilter(void* stream, const PlanarPixel& source, PlanarPixel& scratch, PlanarPixel& output,
                                 const CudaFilterTaps& taps, int kernelLength) {
  if (!usable("RunCudaKernelIMFilter", {&output, &source, &scratch})) return CudaStatus::Failed;
  if (kernelLength < 1) return CudaStatus::Failed;
  for (const auto& t : taps) {
    if (t.size() < size_t(kernelLength)) {
      OFX::Log::print("RunCudaKernelIMFilter: %zu taps for a kernel of length %d", t.size(), kernelLength);
      return CudaStatus::Failed;
    }
  }
  const int w = int(output.width), h = int(output.height);
  DeviceBuffer weights(stream, size_t(kernelLength) * sizeof(float));
  if (!weights.allocated()) return CudaStatus::OutOfMemory;
  for (int c = 0; c < 3; ++c) {
    // One buffer serves the three planes: the upload waits for the stream,
    // so the previous plane's passes have read their weights.
    CUDA::WriteBuffer(stream, weights.floats(), size_t(kernelLength) * sizeof(float), taps[c].data());
    if (!launchChecked("imfilter", stream, CudaKernel::IMFilterRows, w, h, imfilter, plane(scratch, c),
                       plane(source, c), weights.floats(), w, h, kernelLength))
      return CudaStatus::Failed;
    if (!launchChecked("imfilter", stream, CudaKernel::IMFilterColumns, w, h, imfilter, plane(output, c),
                       plane(scratch, c), weights.floats(), h, w, kernelLength))
      return CudaStatus::Failed;
  }
  return CudaStatus::Ok;
}
