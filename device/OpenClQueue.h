// The device queue on the host's OpenCL command queue.
#pragma once

#include "device/Queue.h"

namespace device {

class OpenClQueue final : public Queue {
 public:
  // `queue` is the host's cl_command_queue. On a device that computes on
  // CPU cores the kernels run pixel runs; elsewhere the filter's tile edge
  // is 16. EMULSA_OPENCL_TILE=16 or 32 asks for tiles of that edge on any
  // device, 32 being CUDA's (the kernels give the same results with either;
  // the variable lets tests run every shape on one runtime).
  explicit OpenClQueue(void* queue);

  const char* api() const override { return "OpenCL"; }
  uint32_t tileEdge() const override { return m_TileEdge; }
  bool pixelRuns() const override { return m_PixelRuns; }
  void* allocate(size_t bytes, const void* hostData) override;
  void release(void* buffer) override;
  Status enqueue(const Kernel& kernel, const Launch& launch, std::initializer_list<KernelArg> args) override;

 private:
  void* m_Queue;
  uint32_t m_TileEdge;
  bool m_PixelRuns;
};

}  // namespace device
