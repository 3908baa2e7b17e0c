/*
 * Adapts the device::Queue interface to the OpenCL back-end by forwarding buffers and launches to
 * the OpenCl:: functions on the host's command queue. The tile edge and pixel runs are fixed at
 * construction, and enqueue looks each kernel up in the shared cache on every call.
 */
#include "device/OpenClQueue.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/OpenClLibrary.h"
#include "support/ofxsCore.h"

namespace device {

namespace {
// The tile edge EMULSA_OPENCL_TILE asks for, or 0.
uint32_t tileEdgeFromEnvironment() {
  const char* text = std::getenv("EMULSA_OPENCL_TILE");
  if (text == nullptr) return 0;
  // Only the exact texts "16" and "32" count; any other value reads as unset.
  if (std::strcmp(text, "32") == 0) return 32;
  if (std::strcmp(text, "16") == 0) return 16;
  return 0;
}
}  // namespace

// An override also turns pixel runs off, so on a CPU device EMULSA_OPENCL_TILE=32 gives tiles of
// 32 and no runs.
OpenClQueue::OpenClQueue(void* queue)
    : m_Queue(queue),
      m_TileEdge(tileEdgeFromEnvironment() != 0 ? tileEdgeFromEnvironment() : 16u),
      m_PixelRuns(tileEdgeFromEnvironment() == 0 && OpenCl::ComputesOnHost(queue)) {}

void* OpenClQueue::allocate(size_t bytes, const void* hostData) {
  // A zero-byte request gets one byte and no host data, so nothing is read from hostData.
  return OpenCl::AllocBuffer(m_Queue, (unsigned long)(bytes > 0 ? bytes : 1), bytes > 0 ? hostData : nullptr);
}

void OpenClQueue::release(void* buffer) { OpenCl::FreeBuffer(buffer); }

Status OpenClQueue::enqueue(const Kernel& kernel, const Launch& launch, std::initializer_list<KernelArg> args) {
  const void* compiled = OpenCl::LookupKernel(m_Queue, kernel.program, kernel.name);
  // LookupKernel has already logged this failure.
  if (compiled == nullptr) return Status::Failed;
  std::vector<OpenCl::KernelArg> clArgs;
  clArgs.reserve(args.size());
  for (const KernelArg& a : args) clArgs.push_back({a.size, a.value});
  const int status = OpenCl::EnqueueKernel(m_Queue, compiled, clArgs.data(), clArgs.size(), size_t(launch.itemsX()),
                                           size_t(launch.itemsY()), launch.groupX, launch.groupY);
  if (status != 0) OFX::Log::print("OpenCL: %s could not be enqueued, error = %d", kernel.name, status);
  return status == 0 ? Status::Ok : Status::Failed;
}

}  // namespace device
