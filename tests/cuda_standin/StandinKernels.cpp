// The CUDA back-end's kernel table for the stand-in device: the same kernel
// sources and the same list as device/CudaKernels.cu, compiled for the host,
// each entry a record the stand-in's cudaLaunchKernel runs.
#include <cstring>

#include "StandinKernel.h"
#include "device/CudaKernelList.h"
#include "device/CudaKernels.h"

namespace {
#define EMULSA_STANDIN_ENTRY(name) {#name, EMULSA_STANDIN_KERNEL(name)},
const CudaKernelEntry kEntries[] = {EMULSA_CUDA_KERNELS(EMULSA_STANDIN_ENTRY)};
#undef EMULSA_STANDIN_ENTRY
}  // namespace

const void* cudaKernelNamed(const char* name) {
  for (const CudaKernelEntry& e : kEntries) {
    if (std::strcmp(e.name, name) == 0) return e.function;
  }
  return nullptr;
}
