// Detail sharpening on CUDA: input conversion into Densa4, blur, unsharp
// mask, blend by the mix unless it is exactly 1, decode to linear light.
#include "stages/cuda/CudaLaunch.cuh"
#include "kernel/kernels/ProcessRGBAFilterSharpen.kernel.h"

using namespace cudalaunch;

namespace {
constexpr size_t kDecodeTableEntries = 68812;

// Looks every sample of the three planes up in `table` in place.
template <typename Kernel>
bool lookUpPlanes(const char* name, Kernel kernel, void* stream, const PlanarPixel& planes, const float* table) {
  const int w = int(planes.width), h = int(planes.height);
  for (int c = 0; c < 3; ++c) {
    if (!launchChecked(name, stream, CudaKernel::ApplyLUT, w, h, kernel, plane(planes, c), table, w, h)) return false;
  }
  return true;
}
}  // namespace

CudaStatus RunCudaKernelRGBAFilterSharpen(void* stream, const PlanarPixel& source, PlanarPixel& scratch,
                                          PlanarPixel& output, const CudaFilterTaps& taps, const float* strengths,
                                          int kernelLength, float mix, const float* decodeTable,
                                          const CudaConversion& conversion) {
  if (!usable("RunCudaKernelRGBAFilterSharpen", {&output, &source, &scratch})) return CudaStatus::Failed;
  if (strengths == nullptr || decodeTable == nullptr) {
    OFX::Log::print("RunCudaKernelRGBAFilterSharpen: no strengths or no decode table");
    return CudaStatus::Failed;
  }
  if (conversion.lut != nullptr) {
    DeviceBuffer table(stream, conversion.entries * sizeof(float), conversion.lut);
    if (!table.allocated()) return CudaStatus::OutOfMemory;
    const bool converted = conversion.isLinRange
                               ? lookUpPlanes("ApplyInvLUT", ApplyInvLUT, stream, source, table.floats())
                               : lookUpPlanes("ApplyLUT", ApplyLUT, stream, source, table.floats());
    if (!converted) return CudaStatus::Failed;
  }

  const CudaStatus filtered = RunCudaKernelIMFilter(stream, source, scratch, output, taps, kernelLength);
  if (filtered != CudaStatus::Ok) return filtered;

  const int w = int(output.width), h = int(output.height);
  for (int c = 0; c < 3; ++c) {
    if (!launchChecked("Subtract", stream, CudaKernel::Subtract, w, h, Subtract, plane(output, c), plane(source, c), w,
                       h, strengths[c]))
      return CudaStatus::Failed;
  }
  if (mix != 1.0f) {
    for (int c = 0; c < 3; ++c) {
      if (!launchChecked("Blend", stream, CudaKernel::Blend, w, h, Blend, plane(output, c), plane(source, c), w, h,
                         mix))
        return CudaStatus::Failed;
    }
  }

  DeviceBuffer decode(stream, kDecodeTableEntries * sizeof(float), decodeTable);
  if (!decode.allocated()) return CudaStatus::OutOfMemory;
  return lookUpPlanes("ApplyLUT", ApplyLUT, stream, output, decode.floats()) ? CudaStatus::Ok : CudaStatus::Failed;
}
