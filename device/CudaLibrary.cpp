// The CUDA layer: a handful of runtime calls with the stream-ordered
// allocator first and the plain one as fallback. Failures are logged, never
// thrown; callers see a null address or a false check.
#include "device/CudaLibrary.h"

#include <cuda_runtime_api.h>

#include "support/ofxsCore.h"

namespace CUDA {
namespace {

cudaStream_t streamOf(void* stream) { return static_cast<cudaStream_t>(stream); }

// Every failure message ends in the status as an integer.
void logSyncFailure(cudaError_t status) {
  OFX::Log::print("Failed to sync CUDA stream! error = %d", int(status));
}

// Copies host data to the device and waits for the stream, also after a
// failed copy.
void copyAndSync(cudaStream_t stream, void* buffer, unsigned long size, const void* hostData) {
  const cudaError_t copied = cudaMemcpyAsync(buffer, hostData, size, cudaMemcpyHostToDevice, stream);
  if (copied != cudaSuccess) OFX::Log::print("Failed to copy from host to CUDA memory! error = %d", int(copied));
  const cudaError_t synced = cudaStreamSynchronize(stream);
  if (synced != cudaSuccess) logSyncFailure(synced);
}

}  // namespace

void* AllocBuffer(void* stream, unsigned long size, const void* hostData) {
  void* address = nullptr;
  cudaError_t status = cudaMallocAsync(&address, size, streamOf(stream));
  if (status == cudaErrorNotSupported) {
    // No stream-ordered allocator on this device or driver.
    address = nullptr;
    status = cudaMalloc(&address, size);
  }
  if (status != cudaSuccess) {
    OFX::Log::print("Failed to allocate CUDA memory! error = %d", int(status));
    return nullptr;
  }
  if (hostData == nullptr) return address;
  copyAndSync(streamOf(stream), address, size, hostData);
  return address;
}

void FreeBuffer(void* stream, void* buffer) {
  cudaError_t status = cudaFreeAsync(buffer, streamOf(stream));
  if (status == cudaErrorNotSupported) {
    // The plain release does not wait for the stream: drain it first so no
    // queued command still uses the buffer.
    const cudaError_t synced = cudaStreamSynchronize(streamOf(stream));
    if (synced != cudaSuccess) logSyncFailure(synced);
    status = cudaFree(buffer);
  }
  if (status != cudaSuccess) OFX::Log::print("Failed to release CUDA memory object! error = %d", int(status));
}

void WriteBuffer(void* stream, void* buffer, unsigned long size, const void* hostData) {
  copyAndSync(streamOf(stream), buffer, size, hostData);
}

bool CheckError(const char* kernelName) {
  (void)cudaDeviceSynchronize();  // its status is the same error cudaGetLastError reports
  const cudaError_t status = cudaGetLastError();
  if (status == cudaSuccess) return true;
  OFX::Log::print("Failed to run %s kernel! error = %d", kernelName ? kernelName : "", int(status));
  return false;
}

}  // namespace CUDA
