// The device queue on the host's OpenCL command queue.
#pragma once

#include "device/Queue.h"

namespace device {

class OpenClQueue final : public Queue {
 public:
  // `queue` is the host's cl_command_queue. The filter's tile edge is 16
  // unless EMULSA_OPENCL_TILE=32 asks for CUDA's (the kernels give the same
  // results with either; the variable lets tests run both on one runtime).
  explicit OpenClQueue(void* queue);

  const char* api() const override { return "OpenCL"; }
  uint32_t tileEdge() const override { return m_TileEdge; }
  void* allocate(size_t bytes, const void* hostData) override;
  void release(void* buffer) override;
  Status enqueue(const Kernel& kernel, const Launch& launch, std::initializer_list<KernelArg> args) override;

 private:
  void* m_Queue;
  uint32_t m_TileEdge;
};

}  // namespace device
