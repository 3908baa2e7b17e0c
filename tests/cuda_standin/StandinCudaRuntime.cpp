// The CUDA runtime of the stand-in, linked instead of libcudart: one device
// of compute capability 7.5 whose memory is host memory, so that addresses
// pass between a test and the plug-in in one process. Streams run their work
// at once, in order; kernels run on the block executor.
//
// Errors follow CUDA: a failed call leaves its error as the calling thread's
// last error (cudaGetLastError reads and clears it, cudaPeekAtLastError only
// reads it). A faulted kernel corrupts the context: its launch returns
// success, as an asynchronous launch does, and from then on every call
// returns the fault, cudaGetLastError included, until cudaDeviceReset.
// The runtime entry points stay visible when the stand-in is a shared object.
#pragma GCC visibility push(default)
#include <cuda_runtime_api.h>
#pragma GCC visibility pop

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "BlockExecutor.h"
#include "StandinCudaRuntime.h"
#include "StandinKernel.h"

// Object behind each handle made by cudaStreamCreateWithFlags; the handle is its address, which
// validStream looks up in Device::streams.
struct CUstream_st {
  unsigned flags;
};

namespace {

using emulsa_standin::Extent;

constexpr size_t kAlignment = 256;                   // what cudaMalloc guarantees
constexpr size_t kDeviceBytes = size_t{8} << 30;     // an 8 GiB card
constexpr unsigned char kFreshByte = 0xFF;            // new memory reads as NaN floats

// State shared by every call; mutex guards allocations, allocatedBytes, streams and faultText,
// while fault is atomic so faulted() can read it without the lock.
struct Device {
  std::mutex mutex;
  // Ordered by address so upper_bound can find the allocation containing a pointer.
  std::map<uintptr_t, size_t> allocations;  // start address -> bytes
  size_t allocatedBytes = 0;
  std::set<cudaStream_t> streams;
  std::atomic<cudaError_t> fault{cudaSuccess};
  std::string faultText;
};

// Never destroyed: plug-in code may free buffers from static destructors.
Device& device() {
  // Bound once to a heap object that is never deleted, so it outlives every static destructor.
  static Device& d = *new Device;
  return d;
}

// Each host thread has its own last error, set by fail and cleared by cudaGetLastError or
// cudaDeviceReset.
thread_local cudaError_t tl_lastError = cudaSuccess;

cudaError_t fail(cudaError_t error) {
  tl_lastError = error;
  return error;
}

// The sticky fault of a corrupted context, or cudaSuccess.
cudaError_t faulted() {
  const cudaError_t fault = device().fault.load();
  // A fault also becomes the calling thread's last error.
  return fault == cudaSuccess ? cudaSuccess : fail(fault);
}

// Whether [p, p + bytes) lies inside one live allocation. Caller holds the mutex.
bool insideAllocation(const Device& d, const void* p, size_t bytes) {
  const auto start = reinterpret_cast<uintptr_t>(p);
  // upper_bound finds the first allocation starting after p, so the one before it is the only one
  // that can contain p.
  auto it = d.allocations.upper_bound(start);
  if (it == d.allocations.begin()) return false;
  --it;
  // Written with subtractions so start + bytes never has to be formed. Example: an allocation of
  // 256 bytes at 0x1000 and p = 0x10F0: offset 0xF0 ≤ 256 and 16 ≤ 16 bytes holds, 17 does not; p
  // one past the end passes only with bytes = 0.
  return start - it->first <= it->second && bytes <= it->second - (start - it->first);
}

bool startsInsideAllocation(const Device& d, const void* p) {
  const auto start = reinterpret_cast<uintptr_t>(p);
  auto it = d.allocations.upper_bound(start);
  if (it == d.allocations.begin()) return false;
  --it;
  // Strict <, so a pointer one past an allocation's end does not count as device memory.
  return start - it->first < it->second;
}

bool validStream(cudaStream_t stream) {
  // The built-in stream handles are always accepted without being in the set.
  if (stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread) return true;
  Device& d = device();
  std::lock_guard lock(d.mutex);
  return d.streams.count(stream) != 0;
}

cudaError_t allocate(void** devPtr, size_t size) {
  // A faulted context answers with the fault before any argument is checked.
  if (const cudaError_t fault = faulted()) return fault;
  if (!devPtr) return fail(cudaErrorInvalidValue);
  *devPtr = nullptr;
  // A zero-byte request succeeds with a null pointer and records nothing.
  if (size == 0) return cudaSuccess;
  Device& d = device();
  std::lock_guard lock(d.mutex);
  // Compared as a subtraction to avoid wrapping; allocatedBytes never exceeds kDeviceBytes, so the
  // difference cannot go negative.
  if (size > kDeviceBytes - d.allocatedBytes) return fail(cudaErrorMemoryAllocation);
  void* p = ::operator new(size, std::align_val_t{kAlignment}, std::nothrow);
  if (!p) return fail(cudaErrorMemoryAllocation);
  // Fresh memory is every byte 0xFF, so floats read before being written are NaN.
  std::memset(p, kFreshByte, size);
  d.allocations.emplace(reinterpret_cast<uintptr_t>(p), size);
  d.allocatedBytes += size;
  *devPtr = p;
  return cudaSuccess;
}

// Releases a block; freeing memory of a faulted context still releases it
// (the context's memory goes with it) but answers with the fault.
cudaError_t release(void* devPtr) {
  // Freeing null succeeds unless the context has faulted.
  if (!devPtr) return faulted();
  Device& d = device();
  {
    std::lock_guard lock(d.mutex);
    const auto it = d.allocations.find(reinterpret_cast<uintptr_t>(devPtr));
    // Only an address cudaMalloc returned is found; an interior pointer or a second free gives
    // cudaErrorInvalidValue.
    if (it == d.allocations.end()) return fail(cudaErrorInvalidValue);
    d.allocatedBytes -= it->second;
    d.allocations.erase(it);
  }
  ::operator delete(devPtr, std::align_val_t{kAlignment});
  return faulted();
}

cudaError_t copy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  if (const cudaError_t fault = faulted()) return fault;
  // A zero-byte copy succeeds before the pointers are checked, so null pointers are accepted with
  // count 0.
  if (count == 0) return cudaSuccess;
  if (!dst || !src) return fail(cudaErrorInvalidValue);
  Device& d = device();
  {
    std::lock_guard lock(d.mutex);
    bool dstOnDevice = false, srcOnDevice = false;
    switch (kind) {
      case cudaMemcpyHostToHost: break;
      case cudaMemcpyHostToDevice: dstOnDevice = true; break;
      case cudaMemcpyDeviceToHost: srcOnDevice = true; break;
      case cudaMemcpyDeviceToDevice: dstOnDevice = srcOnDevice = true; break;
      // Each side counts as device memory when its first byte lies in an allocation; the full
      // range is then checked below.
      case cudaMemcpyDefault:  // unified addressing: the address tells
        dstOnDevice = startsInsideAllocation(d, dst);
        srcOnDevice = startsInsideAllocation(d, src);
        break;
      default: return fail(cudaErrorInvalidMemcpyDirection);
    }
    // Only sides taken as device memory are bounds-checked; host pointers are used as given.
    if ((dstOnDevice && !insideAllocation(d, dst, count)) || (srcOnDevice && !insideAllocation(d, src, count)))
      return fail(cudaErrorInvalidValue);
  }
  // memmove, so overlapping source and destination give the source bytes as they were before the
  // copy.
  std::memmove(dst, src, count);
  return cudaSuccess;
}

cudaError_t fill(void* devPtr, int value, size_t count) {
  if (const cudaError_t fault = faulted()) return fault;
  if (count == 0) return cudaSuccess;
  Device& d = device();
  {
    std::lock_guard lock(d.mutex);
    // A null or host pointer with a nonzero count is rejected here.
    if (!insideAllocation(d, devPtr, count)) return fail(cudaErrorInvalidValue);
  }
  std::memset(devPtr, value, count);
  return cudaSuccess;
}

// The limits of a compute capability 7.5 device.
bool launchFits(dim3 grid, dim3 block, size_t sharedMem) {
  // The product is formed in 64 bits so three large block extents cannot wrap past the 1024 limit.
  const uint64_t threads = uint64_t(block.x) * block.y * block.z;
  return grid.x >= 1 && grid.y >= 1 && grid.z >= 1 && block.x >= 1 && block.y >= 1 && block.z >= 1 &&
         threads <= 1024 && block.x <= 1024 && block.y <= 1024 && block.z <= 64 && grid.x <= 2147483647u &&
         grid.y <= 65535 && grid.z <= 65535 && sharedMem <= 48 * 1024;
}

// What runThread needs: the kernel's argument-unpacking entry and the caller's args array, which
// every CUDA thread of the grid reads.
struct Launch {
  void (*invoke)(void**);
  void** args;
};

void runThread(void* launch) {
  const auto& l = *static_cast<const Launch*>(launch);
  l.invoke(l.args);
}

}  // namespace

namespace emulsa_standin {

size_t liveAllocations() {
  std::lock_guard lock(device().mutex);
  return device().allocations.size();
}

size_t liveAllocationBytes() {
  std::lock_guard lock(device().mutex);
  return device().allocatedBytes;
}

size_t liveStreams() {
  std::lock_guard lock(device().mutex);
  return device().streams.size();
}

std::string lastLaunchFault() {
  std::lock_guard lock(device().mutex);
  return device().faultText;
}

}  // namespace emulsa_standin

#pragma GCC visibility push(default)
extern "C" {

cudaError_t cudaMalloc(void** devPtr, size_t size) { return allocate(devPtr, size); }

cudaError_t cudaMallocAsync(void** devPtr, size_t size, cudaStream_t stream) {
  // The asynchronous variants check the stream and then do the work at once, like the synchronous
  // calls.
  if (!validStream(stream)) return fail(cudaErrorInvalidResourceHandle);
  return allocate(devPtr, size);
}

cudaError_t cudaFree(void* devPtr) { return release(devPtr); }

cudaError_t cudaFreeAsync(void* devPtr, cudaStream_t stream) {
  if (!validStream(stream)) return fail(cudaErrorInvalidResourceHandle);
  return release(devPtr);
}

cudaError_t cudaMemGetInfo(size_t* free, size_t* total) {
  if (const cudaError_t fault = faulted()) return fault;
  if (!free || !total) return fail(cudaErrorInvalidValue);
  *total = kDeviceBytes;
  *free = kDeviceBytes - emulsa_standin::liveAllocationBytes();
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind) {
  return copy(dst, src, count, kind);
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind,
                            cudaStream_t stream) {
  if (!validStream(stream)) return fail(cudaErrorInvalidResourceHandle);
  return copy(dst, src, count, kind);
}

cudaError_t cudaMemset(void* devPtr, int value, size_t count) { return fill(devPtr, value, count); }

cudaError_t cudaMemsetAsync(void* devPtr, int value, size_t count, cudaStream_t stream) {
  if (!validStream(stream)) return fail(cudaErrorInvalidResourceHandle);
  return fill(devPtr, value, count);
}

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* pStream, unsigned int flags) {
  if (const cudaError_t fault = faulted()) return fault;
  // Only the two flag values cudaStreamDefault and cudaStreamNonBlocking are accepted.
  if (!pStream || (flags != cudaStreamDefault && flags != cudaStreamNonBlocking)) return fail(cudaErrorInvalidValue);
  auto* stream = new CUstream_st{flags};
  std::lock_guard lock(device().mutex);
  device().streams.insert(stream);
  *pStream = stream;
  return cudaSuccess;
}

cudaError_t cudaStreamCreate(cudaStream_t* pStream) { return cudaStreamCreateWithFlags(pStream, cudaStreamDefault); }

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  {
    std::lock_guard lock(device().mutex);
    // A handle not in the set, such as a built-in stream or one already destroyed, gives
    // cudaErrorInvalidResourceHandle.
    if (device().streams.erase(stream) == 0) return fail(cudaErrorInvalidResourceHandle);
  }
  delete stream;
  // The stream is destroyed even in a faulted context, but the fault is still returned.
  return faulted();
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  if (const cudaError_t fault = faulted()) return fault;
  return validStream(stream) ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
}

// All work has already finished when its call returned, so synchronizing only reports a fault.
cudaError_t cudaDeviceSynchronize(void) { return faulted(); }

// Frees every allocation and stream and clears the fault, but clears the last error of the calling
// thread only.
cudaError_t cudaDeviceReset(void) {
  Device& d = device();
  std::lock_guard lock(d.mutex);
  for (const auto& [start, bytes] : d.allocations)
    ::operator delete(reinterpret_cast<void*>(start), std::align_val_t{kAlignment});
  d.allocations.clear();
  d.allocatedBytes = 0;
  for (cudaStream_t stream : d.streams) delete stream;
  d.streams.clear();
  d.fault = cudaSuccess;
  d.faultText.clear();
  tl_lastError = cudaSuccess;
  return cudaSuccess;
}

cudaError_t cudaGetLastError(void) {
  // The fault takes precedence and is not cleared; only the per-thread error is reset.
  if (const cudaError_t fault = faulted()) return fault;
  const cudaError_t error = tl_lastError;
  tl_lastError = cudaSuccess;
  return error;
}

cudaError_t cudaPeekAtLastError(void) {
  if (const cudaError_t fault = faulted()) return fault;
  return tl_lastError;
}

// Codes not listed get the same text as cudaGetErrorString's default.
const char* cudaGetErrorName(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "cudaSuccess";
    case cudaErrorInvalidValue: return "cudaErrorInvalidValue";
    case cudaErrorMemoryAllocation: return "cudaErrorMemoryAllocation";
    case cudaErrorInvalidConfiguration: return "cudaErrorInvalidConfiguration";
    case cudaErrorInvalidMemcpyDirection: return "cudaErrorInvalidMemcpyDirection";
    case cudaErrorInvalidDeviceFunction: return "cudaErrorInvalidDeviceFunction";
    case cudaErrorInvalidDevice: return "cudaErrorInvalidDevice";
    case cudaErrorInvalidResourceHandle: return "cudaErrorInvalidResourceHandle";
    case cudaErrorLaunchFailure: return "cudaErrorLaunchFailure";
    case cudaErrorNotSupported: return "cudaErrorNotSupported";
    default: return "unrecognized error code";
  }
}

const char* cudaGetErrorString(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorInvalidDeviceFunction: return "invalid device function";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorInvalidResourceHandle: return "invalid resource handle";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
    case cudaErrorNotSupported: return "operation not supported";
    default: return "unrecognized error code";
  }
}

cudaError_t cudaGetDeviceCount(int* count) {
  if (!count) return fail(cudaErrorInvalidValue);
  *count = 1;
  return cudaSuccess;
}

// A driver that is there (the stand-in is its own driver).
cudaError_t cudaDriverGetVersion(int* version) {
  if (!version) return fail(cudaErrorInvalidValue);
  *version = CUDART_VERSION;
  return cudaSuccess;
}

// Device 0 is the only one; selecting it has no effect.
cudaError_t cudaSetDevice(int device) { return device == 0 ? cudaSuccess : fail(cudaErrorInvalidDevice); }

cudaError_t cudaGetDevice(int* device) {
  if (!device) return fail(cudaErrorInvalidValue);
  *device = 0;
  return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, enum cudaDeviceAttr attr, int device) {
  if (!value) return fail(cudaErrorInvalidValue);
  if (device != 0) return fail(cudaErrorInvalidDevice);
  // Attributes not listed fail with cudaErrorInvalidValue instead of reporting a value.
  switch (attr) {  // an 8 GiB Turing card (RTX 2080 class)
    case cudaDevAttrComputeCapabilityMajor: *value = 7; break;
    case cudaDevAttrComputeCapabilityMinor: *value = 5; break;
    case cudaDevAttrMaxThreadsPerBlock: *value = 1024; break;
    case cudaDevAttrMaxBlockDimX: *value = 1024; break;
    case cudaDevAttrMaxBlockDimY: *value = 1024; break;
    case cudaDevAttrMaxBlockDimZ: *value = 64; break;
    case cudaDevAttrMaxGridDimX: *value = 2147483647; break;
    case cudaDevAttrMaxGridDimY: *value = 65535; break;
    case cudaDevAttrMaxGridDimZ: *value = 65535; break;
    case cudaDevAttrMaxSharedMemoryPerBlock: *value = 48 * 1024; break;
    case cudaDevAttrMaxSharedMemoryPerBlockOptin: *value = 64 * 1024; break;
    case cudaDevAttrMaxSharedMemoryPerMultiprocessor: *value = 64 * 1024; break;
    case cudaDevAttrTotalConstantMemory: *value = 64 * 1024; break;
    case cudaDevAttrWarpSize: *value = 32; break;
    case cudaDevAttrMaxPitch: *value = 2147483647; break;
    case cudaDevAttrMaxRegistersPerBlock: *value = 65536; break;
    case cudaDevAttrMaxRegistersPerMultiprocessor: *value = 65536; break;
    case cudaDevAttrMultiProcessorCount: *value = 46; break;
    case cudaDevAttrMaxThreadsPerMultiProcessor: *value = 1024; break;
    case cudaDevAttrMaxBlocksPerMultiprocessor: *value = 16; break;
    case cudaDevAttrL2CacheSize: *value = 4 * 1024 * 1024; break;
    case cudaDevAttrGlobalMemoryBusWidth: *value = 256; break;
    case cudaDevAttrTextureAlignment: *value = 512; break;
    case cudaDevAttrAsyncEngineCount: *value = 3; break;
    case cudaDevAttrConcurrentKernels: *value = 1; break;
    case cudaDevAttrUnifiedAddressing: *value = 1; break;
    case cudaDevAttrManagedMemory: *value = 1; break;
    case cudaDevAttrMemoryPoolsSupported: *value = 1; break;
    case cudaDevAttrIntegrated: *value = 0; break;
    case cudaDevAttrComputeMode: *value = cudaComputeModeDefault; break;
    case cudaDevAttrEccEnabled: *value = 0; break;
    default: return fail(cudaErrorInvalidValue);  // not modelled
  }
  return cudaSuccess;
}

cudaError_t cudaLaunchKernel(const void* func, dim3 gridDim, dim3 blockDim, void** args, size_t sharedMem,
                             cudaStream_t stream) {
  // Checks in order: fault, null function, stream, then the geometry limits of launchFits.
  if (const cudaError_t fault = faulted()) return fault;
  if (!func) return fail(cudaErrorInvalidDeviceFunction);
  if (!validStream(stream)) return fail(cudaErrorInvalidResourceHandle);
  if (!launchFits(gridDim, blockDim, sharedMem)) return fail(cudaErrorInvalidConfiguration);
  // func is taken as a StandinKernel, which supplies the invoke entry and the name used in fault
  // text.
  const auto& kernel = *static_cast<const StandinKernel*>(func);
  Launch launch{kernel.invoke, args};
  // runGrid runs the whole grid to the end or to its fault before returning, so the launch is
  // finished when the call returns.
  const emulsa_standin::GridOutcome outcome =
      emulsa_standin::runGrid(Extent{gridDim.x, gridDim.y, gridDim.z}, Extent{blockDim.x, blockDim.y, blockDim.z},
                              &runThread, &launch);
  // A fault is only recorded: the launch itself returns success, and faulted() makes later calls
  // return cudaErrorLaunchFailure until cudaDeviceReset.
  if (!outcome.completed) {
    Device& d = device();
    std::lock_guard lock(d.mutex);
    d.faultText = std::string(kernel.name) + ": " + outcome.fault;
    d.fault = cudaErrorLaunchFailure;
    std::fprintf(stderr, "CUDA stand-in: launch failure in %s\n", d.faultText.c_str());
  }
  return cudaSuccess;
}

}  // extern "C"
#pragma GCC visibility pop
