// Print look on CUDA: the image rewritten in place, with the 3D table and the
// conversion tables uploaded for the call.
#include <memory>

#include "stages/cuda/CudaLaunch.cuh"
#include "kernel/kernels/Process3DLUT.kernel.h"

using namespace cudalaunch;

namespace {
// A device copy of a conversion table, or none for no conversion.
std::unique_ptr<DeviceBuffer> uploadConversion(void* stream, const CudaConversion& conversion) {
  if (conversion.lut == nullptr) return nullptr;
  return std::make_unique<DeviceBuffer>(stream, conversion.entries * sizeof(float), conversion.lut);
}
float* addressOf(const std::unique_ptr<DeviceBuffer>& buffer) { return buffer ? buffer->floats() : nullptr; }
}  // namespace

CudaStatus RunCudaKernel3DLUT(void* stream, int width, int height, float mix, const float* table, int tableSize,
                              const float* src, float* dst, const CudaConversion& outputConversion,
                              const CudaConversion& inputConversion) {
  if (table == nullptr || src == nullptr || dst == nullptr || tableSize < 1) {
    OFX::Log::print("RunCudaKernel3DLUT: no table or no image");
    return CudaStatus::Failed;
  }
  const size_t entries = size_t(tableSize) * size_t(tableSize) * size_t(tableSize);
  DeviceBuffer look(stream, entries * 3 * sizeof(float), table);
  if (!look.allocated()) return CudaStatus::OutOfMemory;
  const auto output = uploadConversion(stream, outputConversion);
  const auto input = uploadConversion(stream, inputConversion);
  if ((output && !output->allocated()) || (input && !input->allocated())) return CudaStatus::OutOfMemory;
  const bool ran = launchChecked("Process3DLUT", stream, CudaKernel::LUT3D, width, height, Process3DLUT, src, dst,
                                 reinterpret_cast<const orva_vec3f*>(look.floats()), addressOf(output),
                                 addressOf(input), outputConversion.isLinRange ? 1 : 0, width, height, tableSize, mix);
  return ran ? CudaStatus::Ok : CudaStatus::Failed;
}
