// The device queue on the host's CUDA stream.
#pragma once

#include "device/Queue.h"

namespace device {

class CudaQueue final : public Queue {
 public:
  // `stream` is the host's cudaStream_t.
  explicit CudaQueue(void* stream) : m_Stream(stream) {}

  const char* api() const override { return "CUDA"; }
  uint32_t tileEdge() const override { return 32; }
  bool pixelRuns() const override { return false; }
  void* allocate(size_t bytes, const void* hostData) override;
  void release(void* buffer) override;
  // Launches on the stream, then waits for the device and checks for errors
  // under the kernel's name, so a fault is reported by the stage that caused it.
  Status enqueue(const Kernel& kernel, const Launch& launch, std::initializer_list<KernelArg> args) override;

 private:
  void* m_Stream;
};

}  // namespace device
