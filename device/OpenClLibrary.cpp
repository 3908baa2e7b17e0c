/*
 * Wraps the OpenCL calls the device layer makes on a queue the host provides. Buffers are created
 * in the queue's context, and kernels are compiled from source once per queue, context and name,
 * then cached. Launches set arguments and enqueue under one lock. Every entry point goes through
 * api() and, when OpenCL is absent or a call fails, logs and returns null, false or an error code
 * instead of throwing. The testing functions count builds, inject allocation failures and collect
 * per-launch profiling events, which TakeKernelTimes drains.
 */
#include "device/OpenClLibrary.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "device/OpenClApi.h"
#include "support/ofxsCore.h"

namespace OpenCl {

namespace {

// Guards the kernel cache; held for a whole lookup, compilation included.
std::mutex s_PipelineQueueMutex;

// The context is part of the key: a host may destroy a queue and create
// another at the same address in another context. Each cached kernel keeps
// its context alive, so a context address is never reused while cached.
using KernelKey = std::tuple<void*, void*, std::string>;
// Maps each (queue, context, kernel name) to its built kernel. An entry is added only after its
// context has been retained.
std::map<KernelKey, cl_kernel> s_kernelMap;

// Argument setting and enqueueing of the shared kernel objects.
std::mutex s_LaunchMutex;

// Incremented before each build attempt, so failed builds count too; a cache hit leaves it
// unchanged.
std::atomic<unsigned long> s_BuildCount{0};
// Launch events kept for a benchmark's per-kernel table (guarded by s_LaunchMutex).
std::atomic<bool> s_RecordEvents{false};
// Each launch's kernel and event, held until TakeKernelTimes swaps them out and releases the
// events.
std::vector<std::pair<cl_kernel, cl_event>> s_RecordedEvents;
// Zero means no failure is injected; n makes the n-th following allocation fail.
std::atomic<unsigned long> s_FailAllocationAfter{0};

// On failure, compare_exchange_weak reloads n (also on a spurious failure), so concurrent callers
// each take exactly one decrement, and only the caller that moves the count from 1 to 0 fails.
// With 3, the first two calls pass, the third fails, and later calls pass.
bool injectedAllocationFailure() {
  unsigned long n = s_FailAllocationAfter.load();
  while (n != 0) {
    if (s_FailAllocationAfter.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}

// The context is read from the queue itself, so buffers and programs always land in the context
// the host's queue belongs to.
cl_context contextOf(const Api& cl, void* queue, cl_int& status) {
  cl_context context = nullptr;
  status = cl.GetCommandQueueInfo(static_cast<cl_command_queue>(queue), CL_QUEUE_CONTEXT, sizeof(context), &context,
                                  nullptr);
  return status == CL_SUCCESS ? context : nullptr;
}

// Whether the queue's device computes in host memory (a CPU device such as
// PoCL's). Such a runtime may give a buffer its memory only when it is first
// used, and some end the process there if the memory cannot be had; asking
// for host-allocated memory makes it allocate, or fail, at creation.
bool hostMemoryDevice(const Api& cl, void* queue) {
  cl_device_id device = nullptr;
  cl_device_type type = 0;
  // If either query fails, the device is treated as not computing on the host, and buffers get no
  // CL_MEM_ALLOC_HOST_PTR.
  if (cl.GetCommandQueueInfo(static_cast<cl_command_queue>(queue), CL_QUEUE_DEVICE, sizeof(device), &device,
                             nullptr) != CL_SUCCESS ||
      cl.GetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS)
    return false;
  return (type & CL_DEVICE_TYPE_CPU) != 0;
}

// The build log of the context's first device, or the reason it could not be had.
std::string buildLog(const Api& cl, cl_context context, cl_program program) {
  size_t bytes = 0;
  // The first call only asks for the size; fewer bytes than one device id means there is no device
  // to ask.
  if (cl.GetContextInfo(context, CL_CONTEXT_DEVICES, 0, nullptr, &bytes) != CL_SUCCESS || bytes < sizeof(cl_device_id))
    return "Failure calling 'clGetContextInfo'.";
  std::vector<cl_device_id> devices(bytes / sizeof(cl_device_id));
  if (cl.GetContextInfo(context, CL_CONTEXT_DEVICES, bytes, devices.data(), nullptr) != CL_SUCCESS)
    return "Failure calling 'clGetContextInfo'.";
  // The log is read into a fixed 32 KiB buffer; a longer log makes the query fail, and "Failed to
  // get build log." is returned instead.
  std::vector<char> log(32768, '\0');
  cl_build_status buildStatus = CL_BUILD_NONE;
  if (cl.GetProgramBuildInfo(program, devices[0], CL_PROGRAM_BUILD_STATUS, sizeof(buildStatus), &buildStatus,
                             nullptr) != CL_SUCCESS)
    return "Failed to get build status.";
  if (cl.GetProgramBuildInfo(program, devices[0], CL_PROGRAM_BUILD_LOG, log.size(), log.data(), nullptr) !=
      CL_SUCCESS)
    return "Failed to get build log.";
  // Forces a terminator even if the runtime filled the whole buffer.
  log.back() = '\0';
  return std::string(log.data());
}

}  // namespace

bool Available() { return api() != nullptr; }

void* AllocBuffer(void* queue, unsigned long size, const void* hostData) {
  const Api* cl = api();
  if (!cl || !queue) {
    OFX::Log::print("Unable to get the OpenCL context! error = %d", int(CL_INVALID_COMMAND_QUEUE));
    return nullptr;
  }
  cl_int status = CL_SUCCESS;
  cl_context context = contextOf(*cl, queue, status);
  if (!context) {
    OFX::Log::print("Unable to get the OpenCL context! error = %d", int(status));
    return nullptr;
  }
  // With host data, the copy is made at creation, so no separate write is needed.
  cl_mem_flags flags = hostData ? (CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR) : CL_MEM_READ_WRITE;
  // CL_MEM_ALLOC_HOST_PTR may be combined with CL_MEM_COPY_HOST_PTR, so a CPU device both
  // allocates up front and copies the data.
  if (hostMemoryDevice(*cl, queue)) flags |= CL_MEM_ALLOC_HOST_PTR;
  cl_mem buffer = nullptr;
  // The injected failure skips CreateBuffer entirely and takes the same logged path as a real
  // allocation failure.
  if (injectedAllocationFailure()) {
    status = CL_MEM_OBJECT_ALLOCATION_FAILURE;
  } else {
    buffer = cl->CreateBuffer(context, flags, size, const_cast<void*>(hostData), &status);
  }
  // A buffer is returned only when it exists and the status is success; a buffer returned with an
  // error is released first.
  if (!buffer || status != CL_SUCCESS) {
    OFX::Log::print("Couldn't allocate OpenCl device memory! error = %d", int(status));
    if (buffer) cl->ReleaseMemObject(buffer);
    return nullptr;
  }
  OFX::Log::print("Alloc OpenCl buffSize %d, address %lu", int(size), reinterpret_cast<unsigned long>(buffer));
  return buffer;
}

bool ComputesOnHost(void* queue) {
  const Api* cl = api();
  return cl != nullptr && queue != nullptr && hostMemoryDevice(*cl, queue);
}

// A null buffer, or no OpenCL, makes this a no-op.
void FreeBuffer(void* buffer) {
  const Api* cl = api();
  if (!cl || !buffer) return;
  const cl_int status = cl->ReleaseMemObject(static_cast<cl_mem>(buffer));
  if (status != CL_SUCCESS) OFX::Log::print("Failed to release OpenCl memory object! error = %d", int(status));
}

bool WriteBuffer(void* queue, void* buffer, unsigned long size, const void* hostData) {
  const Api* cl = api();
  // The status starts as an error, so any missing queue, buffer or data reports failure without
  // calling OpenCL.
  cl_int status = CL_INVALID_VALUE;
  if (cl && queue && buffer && hostData) {
    // Blocking: the caller's copy of the data may go as soon as this returns.
    status = cl->EnqueueWriteBuffer(static_cast<cl_command_queue>(queue), static_cast<cl_mem>(buffer), CL_TRUE, 0,
                                    size, hostData, 0, nullptr, nullptr);
  }
  if (status != CL_SUCCESS) {
    OFX::Log::print("Couldn't allocate OpenCl device memory! error = %d", int(status));
    return false;
  }
  return true;
}

const void* LookupKernel(void* queue, const char* source, const char* name) {
  // The lock covers the whole lookup, including compilation, so two threads asking for the same
  // kernel build it once, and the second gets the cached one.
  std::lock_guard<std::mutex> lock(s_PipelineQueueMutex);
  const Api* cl = api();
  if (!cl || !queue || !source || !name) {
    OFX::Log::print("Couldn't get opencl queue context! error = %d", int(CL_INVALID_COMMAND_QUEUE));
    return nullptr;
  }
  cl_int status = CL_SUCCESS;
  cl_context context = contextOf(*cl, queue, status);
  if (!context) {
    OFX::Log::print("Couldn't get opencl queue context! error = %d", int(status));
    return nullptr;
  }
  const KernelKey key(queue, context, name);
  if (auto it = s_kernelMap.find(key); it != s_kernelMap.end()) return it->second;

  cl_program program = cl->CreateProgramWithSource(context, 1, &source, nullptr, &status);
  if (!program || status != CL_SUCCESS) {
    OFX::Log::print("Couldn't create OpenCl program! error = %d", int(status));
    return nullptr;
  }
  ++s_BuildCount;
  // -Werror makes any compiler warning fail the build, and the build log is then printed.
  status = cl->BuildProgram(program, 0, nullptr, "-Werror", nullptr, nullptr);
  if (status != CL_SUCCESS) {
    OFX::Log::print("Couldn't build OpenCl program! error = %d", int(status));
    OFX::Log::print("%s", buildLog(*cl, context, program).c_str());
    return nullptr;
  }
  cl_kernel kernel = cl->CreateKernel(program, name, &status);
  if (!kernel || status != CL_SUCCESS) {
    OFX::Log::print("Couldn't create OpenCl kernel! error = %d", int(status));
    return nullptr;
  }
  // The retained context keeps the address in the key from being reused while the entry exists.
  cl->RetainContext(context);
  s_kernelMap.emplace(key, kernel);
  return kernel;
}

int EnqueueKernel(void* queue, const void* kernel, std::initializer_list<KernelArg> args, size_t globalX,
                  size_t globalY, size_t localX, size_t localY) {
  // Forwards the list as a pointer and count to the overload below.
  return EnqueueKernel(queue, kernel, args.begin(), args.size(), globalX, globalY, localX, localY);
}

int EnqueueKernel(void* queue, const void* kernel, const KernelArg* args, size_t count, size_t globalX,
                  size_t globalY, size_t localX, size_t localY) {
  const Api* cl = api();
  if (!cl || !queue || !kernel) return CL_INVALID_KERNEL;
  cl_kernel k = static_cast<cl_kernel>(const_cast<void*>(kernel));
  // Arguments are state of the shared kernel object, so setting them and enqueueing must not
  // interleave with another thread's launch of the same kernel; the values are taken at enqueue
  // time, which allows the lock to be released on return.
  std::lock_guard<std::mutex> lock(s_LaunchMutex);
  for (size_t index = 0; index < count; ++index) {
    // The position in the list is the argument index, so the order must match the kernel's
    // parameters.
    const cl_int status = cl->SetKernelArg(k, cl_uint(index), args[index].size, args[index].value);
    if (status != CL_SUCCESS) return status;
  }
  const size_t global[2] = {globalX, globalY};
  const size_t local[2] = {localX, localY};
  cl_event event = nullptr;
  // An event is requested only while recording, so ordinary launches create none.
  const bool record = s_RecordEvents.load(std::memory_order_relaxed);
  const cl_int status = cl->EnqueueNDRangeKernel(static_cast<cl_command_queue>(queue), k, 2, nullptr, global, local,
                                                 0, nullptr, record ? &event : nullptr);
  // The event is stored while s_LaunchMutex is still held, which guards s_RecordedEvents.
  if (record && event != nullptr) s_RecordedEvents.emplace_back(k, event);
  return status;
}

namespace testing {
// Tests compare this before and after lookups to check that the cache avoided a rebuild.
unsigned long BuildCount() { return s_BuildCount.load(); }
void FailAllocationAfter(unsigned long n) { s_FailAllocationAfter.store(n); }

// Affects only launches enqueued after the flag changes.
void RecordKernelEvents(bool on) { s_RecordEvents.store(on); }

// Takes the recorded events under the lock, then waits and queries outside it, so profiling does
// not block other launches.
std::vector<KernelTime> TakeKernelTimes() {
  std::vector<std::pair<cl_kernel, cl_event>> events;
  {
    std::lock_guard<std::mutex> lock(s_LaunchMutex);
    events.swap(s_RecordedEvents);
  }
  std::vector<KernelTime> times;
  const Api* cl = api();
  if (!cl) return times;
  for (const auto& [kernel, event] : events) {
    KernelTime t;
    char name[256] = {};
    // Reading one byte less than the buffer keeps it terminated; on failure, the name stays empty.
    if (cl->GetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof(name) - 1, name, nullptr) == CL_SUCCESS)
      t.name = name;
    cl_ulong queued = 0, start = 0, end = 0;
    // WaitForEvents blocks until the kernel has finished. Profiling queries fail unless the queue
    // was created with profiling enabled, and known is then false.
    t.known = cl->WaitForEvents(1, &event) == CL_SUCCESS &&
              cl->GetEventProfilingInfo(event, CL_PROFILING_COMMAND_QUEUED, sizeof(queued), &queued, nullptr) ==
                  CL_SUCCESS &&
              cl->GetEventProfilingInfo(event, CL_PROFILING_COMMAND_START, sizeof(start), &start, nullptr) ==
                  CL_SUCCESS &&
              cl->GetEventProfilingInfo(event, CL_PROFILING_COMMAND_END, sizeof(end), &end, nullptr) == CL_SUCCESS;
    // These nanosecond timestamps are meaningful only when known is true; a failed query may leave
    // them at 0.
    t.queuedNs = queued;
    t.startNs = start;
    t.endNs = end;
    // Each event is released once it has been read, so every recorded event is released exactly
    // once.
    cl->ReleaseEvent(event);
    times.push_back(std::move(t));
  }
  return times;
}
}  // namespace testing

}  // namespace OpenCl
