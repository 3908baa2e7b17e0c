#include "device/OpenClQueue.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/OpenClLibrary.h"
#include "support/ofxsCore.h"

namespace device {

namespace {
uint32_t tileEdgeFromEnvironment() {
  const char* text = std::getenv("EMULSA_OPENCL_TILE");
  return text != nullptr && std::strcmp(text, "32") == 0 ? 32u : 16u;
}
}  // namespace

OpenClQueue::OpenClQueue(void* queue) : m_Queue(queue), m_TileEdge(tileEdgeFromEnvironment()) {}

void* OpenClQueue::allocate(size_t bytes, const void* hostData) {
  return OpenCl::AllocBuffer(m_Queue, (unsigned long)(bytes > 0 ? bytes : 1), bytes > 0 ? hostData : nullptr);
}

void OpenClQueue::release(void* buffer) { OpenCl::FreeBuffer(buffer); }

Status OpenClQueue::enqueue(const Kernel& kernel, const Launch& launch, std::initializer_list<KernelArg> args) {
  const void* compiled = OpenCl::LookupKernel(m_Queue, kernel.program, kernel.name);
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
