// The device code of every stage, compiled by nvcc, and its table.
#include <cstring>

#include "device/CudaKernelList.h"
#include "device/CudaKernels.h"

namespace {
#define EMULSA_CUDA_ENTRY(name) {#name, reinterpret_cast<const void*>(&name)},
const CudaKernelEntry kEntries[] = {EMULSA_CUDA_KERNELS(EMULSA_CUDA_ENTRY)};
#undef EMULSA_CUDA_ENTRY
}  // namespace

const void* cudaKernelNamed(const char* name) {
  for (const CudaKernelEntry& e : kEntries) {
    if (std::strcmp(e.name, name) == 0) return e.function;
  }
  return nullptr;
}
