// The OpenCL back-end shared by every OpenCL launcher: device buffers in the
// context of the host's command queue, uploads, the kernel cache, and the
// serialised argument setting and enqueueing of cached kernels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace OpenCl {

// True when an OpenCL library could be loaded in this process.
bool Available();

// A read-write buffer in the queue's context, filled from hostData when it is
// given; null (and logged) on failure.
void* AllocBuffer(void* queue, unsigned long size, const void* hostData);
void FreeBuffer(void* buffer);
// Whether the queue's device computes on the host's CPU cores in host
// memory (PoCL's CPU device, for one).
bool ComputesOnHost(void* queue);
// Uploads size bytes; returns once the data has been copied, so the caller
// may release hostData at once. False (and logged) on failure.
bool WriteBuffer(void* queue, void* buffer, unsigned long size, const void* hostData);
// The kernel `name` built from `source` for the queue's context, compiled
// once per (queue, context, name); null (and logged) on failure, in which
// case the next lookup tries again.
const void* LookupKernel(void* queue, const char* source, const char* name);

// One kernel argument: its size and the address of its value.
struct KernelArg {
  size_t size;
  const void* value;
};
template <typename T>
KernelArg Arg(const T& value) {
  return {sizeof(T), &value};
}

// Sets the arguments in order and enqueues a two-dimensional launch; both
// under one lock, so that renders sharing a queue never interleave their
// arguments on a cached kernel. Returns the first failing OpenCL status, or
// 0 (CL_SUCCESS).
int EnqueueKernel(void* queue, const void* kernel, std::initializer_list<KernelArg> args, size_t globalX,
                  size_t globalY, size_t localX, size_t localY);
int EnqueueKernel(void* queue, const void* kernel, const KernelArg* args, size_t count, size_t globalX,
                  size_t globalY, size_t localX, size_t localY);

// Global sizes: n rounded up to a multiple of 64 or 16.
inline size_t RoundUp64(size_t n) { return (n + 63) & ~size_t(63); }
inline size_t RoundUp16(size_t n) { return (n + 15) & ~size_t(15); }

// Owns a device buffer for one launcher call.
class ScopedBuffer {
 public:
  ScopedBuffer(void* queue, unsigned long size, const void* hostData)
      : m_Buffer(AllocBuffer(queue, size, hostData)) {}
  ~ScopedBuffer() {
    if (m_Buffer) FreeBuffer(m_Buffer);
  }
  ScopedBuffer(const ScopedBuffer&) = delete;
  ScopedBuffer& operator=(const ScopedBuffer&) = delete;
  void* get() const { return m_Buffer; }
  explicit operator bool() const { return m_Buffer != nullptr; }

 private:
  void* m_Buffer;
};

// Test seams: the number of kernel compilations so far, and an injected
// allocation failure (the n-th AllocBuffer from now fails; 0 disarms).
namespace testing {
unsigned long BuildCount();
void FailAllocationAfter(unsigned long n);

// Per-kernel device times, for benchmarks. While recording is on, every
// launch keeps its event; the queue must have been created with
// CL_QUEUE_PROFILING_ENABLE for the times to be known. Off (the default),
// a launch pays one relaxed atomic load for it.
struct KernelTime {
  std::string name;
  uint64_t queuedNs = 0, startNs = 0, endNs = 0;  // the device's clock
  bool known = false;                             // false: the queue kept no profile
};
void RecordKernelEvents(bool on);
// Waits for the recorded launches and returns their times in launch order;
// the record is emptied.
std::vector<KernelTime> TakeKernelTimes();
}  // namespace testing

}  // namespace OpenCl
