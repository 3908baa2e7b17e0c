// Definitions of the runtime entry points the CUDA layer links against,
// replacing libcudart in the layer's unit test.
#include "FakeCudaRuntime.h"

#include <cuda_runtime_api.h>

#include <cstdio>

namespace {
// All entry points below read and append to this single state. CudaLibraryTest resets it by
// assignment in SetUp.
FakeCudaRuntime s_fake;

// This names the two blocks the allocators hand out, so expected calls can say "async" or "plain"
// instead of an address.
std::string pointerName(const void* p) {
  if (p == s_fake.asyncBlock) return "async";
  if (p == s_fake.plainBlock) return "plain";
  return p ? "other" : "null";
}

// The stream is formatted with %p, and the tests compare that text literally.
std::string streamName(cudaStream_t s) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<void*>(s));
  return text;
}

cudaError_t answer(int status) { return static_cast<cudaError_t>(status); }
}  // namespace

FakeCudaRuntime& fakeCuda() { return s_fake; }

extern "C" {

cudaError_t cudaMallocAsync(void** devPtr, size_t size, cudaStream_t stream) {
  s_fake.calls.push_back("cudaMallocAsync(" + std::to_string(size) + ", " + streamName(stream) + ")");
  // The output pointer is written only on success, so a failing status leaves the caller's
  // variable as it was.
  if (s_fake.mallocAsyncStatus == 0) *devPtr = s_fake.asyncBlock;
  return answer(s_fake.mallocAsyncStatus);
}

cudaError_t cudaMalloc(void** devPtr, size_t size) {
  s_fake.calls.push_back("cudaMalloc(" + std::to_string(size) + ")");
  if (s_fake.mallocStatus == 0) *devPtr = s_fake.plainBlock;
  return answer(s_fake.mallocStatus);
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind,
                            cudaStream_t stream) {
  s_fake.calls.push_back("cudaMemcpyAsync(" + pointerName(dst) + ", " + std::to_string(count) + ", " +
                         (kind == cudaMemcpyHostToDevice ? "toDevice" : "other") + ", " + streamName(stream) +
                         ")");
  (void)src;
  // Nothing is copied. Only the configured status is returned.
  return answer(s_fake.memcpyStatus);
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  s_fake.calls.push_back("cudaStreamSynchronize(" + streamName(stream) + ")");
  return answer(s_fake.streamSyncStatus);
}

cudaError_t cudaFreeAsync(void* devPtr, cudaStream_t stream) {
  s_fake.calls.push_back("cudaFreeAsync(" + pointerName(devPtr) + ", " + streamName(stream) + ")");
  return answer(s_fake.freeAsyncStatus);
}

cudaError_t cudaFree(void* devPtr) {
  s_fake.calls.push_back("cudaFree(" + pointerName(devPtr) + ")");
  return answer(s_fake.freeStatus);
}

cudaError_t cudaDeviceSynchronize(void) {
  s_fake.calls.push_back("cudaDeviceSynchronize()");
  // The pending error is returned without being cleared.
  return answer(s_fake.lastError);
}

cudaError_t cudaGetLastError(void) {
  s_fake.calls.push_back("cudaGetLastError()");
  const int error = s_fake.lastError;
  // Clearing the error here is what lets a second CheckError pass after the first one has reported
  // the fault.
  s_fake.lastError = 0;
  return answer(error);
}

}  // extern "C"
