/*
 * Runs the device queue's work on the host's CUDA stream. Allocation and release go through the
 * CUDA layer on that stream. enqueue finds the compiled entry point by name, checks the launch
 * geometry, launches, and then waits, so it returns only once the kernel has finished or failed.
 */
#include "device/CudaQueue.h"

#include <cuda_runtime_api.h>

#include "device/CudaKernels.h"
#include "device/CudaLaunchGeometry.h"
#include "device/CudaLibrary.h"
#include "support/ofxsCore.h"

namespace device {

namespace {
constexpr size_t kMaxArguments = 32;

bool fitsTheDevice(const Launch& launch) {
  // Besides the grid limits, a block may hold at most 1024 threads; a 32 x 32 tile gives exactly
  // 1024.
  const uint64_t threads = uint64_t(launch.groupX) * launch.groupY;
  return launch.groupsX >= 1 && launch.groupsY >= 1 && launch.groupsX <= kMaxGridX && launch.groupsY <= kMaxGridYZ &&
         threads >= 1 && threads <= 1024;
}
}  // namespace

void* CudaQueue::allocate(size_t bytes, const void* hostData) {
  // A zero-byte request becomes a one-byte allocation with nothing copied, so the caller still
  // gets an address to release.
  return CUDA::AllocBuffer(m_Stream, (unsigned long)(bytes > 0 ? bytes : 1), bytes > 0 ? hostData : nullptr);
}

void CudaQueue::release(void* buffer) { CUDA::FreeBuffer(m_Stream, buffer); }

Status CudaQueue::enqueue(const Kernel& kernel, const Launch& launch, std::initializer_list<KernelArg> args) {
  const void* function = cudaKernelNamed(kernel.name);
  if (function == nullptr || args.size() > kMaxArguments) {
    OFX::Log::print("CUDA: no kernel %s", kernel.name);
    return Status::Failed;
  }
  if (!fitsTheDevice(launch)) {
    OFX::Log::print("CUDA: no launch of %s over %llu x %llu items fits the device", kernel.name,
                    (unsigned long long)launch.itemsX(), (unsigned long long)launch.itemsY());
    return Status::Failed;
  }
  void* values[kMaxArguments];
  size_t n = 0;
  // cudaLaunchKernel takes the address of each argument value, and these stay valid for the
  // duration of the call.
  for (const KernelArg& a : args) values[n++] = const_cast<void*>(a.value);
  const dim3 grid(unsigned(launch.groupsX), unsigned(launch.groupsY), 1);
  const dim3 block(launch.groupX, launch.groupY, 1);
  // A launch error is sticky until read; CheckError reads and reports it.
  cudaLaunchKernel(function, grid, block, values, 0, static_cast<cudaStream_t>(m_Stream));
  return CUDA::CheckError(kernel.name) ? Status::Ok : Status::Failed;
}

}  // namespace device
