// The one interface every GPU back-end implements: device buffers, uploads
// and kernel launches on the host's stream or command queue, in order. A
// stage writes its GPU sequence once against it; OpenCL and CUDA differ only
// in their implementation of this class and in the kernel vocabulary
// (kernel/compat_*.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "device/LaunchGeometry.h"

namespace device {

enum class Status { Ok, OutOfMemory, Failed };

// A kernel: the program it is compiled in (the embedded OpenCL text of its
// stage; CUDA has every kernel in one table) and its entry point's name.
struct Kernel {
  const char* program;
  const char* name;
};

// One kernel argument: its size and the address of its value. A buffer
// argument is the buffer's handle (a void*) passed by value.
struct KernelArg {
  size_t size;
  const void* value;
};
template <typename T>
KernelArg arg(const T& value) {
  return {sizeof(T), &value};
}

class Queue {
 public:
  virtual ~Queue() = default;
  // "OpenCL" or "CUDA", for the log.
  virtual const char* api() const = 0;
  // The edge of the separable filter's square tile on this back-end.
  virtual uint32_t tileEdge() const = 0;
  // Whether the device runs a work-group's items one after another on CPU
  // cores (PoCL, for one): there an item that loops over many taps cannot be
  // vectorised across items, so the kernels that do give each item a run
  // of consecutive pixels instead of one pixel or one tile position.
  virtual bool pixelRuns() const = 0;
  // A device buffer of `bytes` (at least one byte is allocated), filled from
  // hostData when it is given; the host data may go as soon as this returns.
  // Null, after logging, when it cannot be had.
  virtual void* allocate(size_t bytes, const void* hostData) = 0;
  virtual void release(void* buffer) = 0;
  // Enqueues `kernel` over the launch's groups with the arguments in order.
  virtual Status enqueue(const Kernel& kernel, const Launch& launch, std::initializer_list<KernelArg> args) = 0;
};

// A device buffer owned for one sequence.
class Buffer {
 public:
  Buffer(Queue& queue, size_t bytes, const void* hostData) : m_Queue(queue), m_Handle(queue.allocate(bytes, hostData)) {}
  ~Buffer() {
    if (m_Handle) m_Queue.release(m_Handle);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  explicit operator bool() const { return m_Handle != nullptr; }
  // The handle, as a kernel argument takes it.
  void* const& handle() const { return m_Handle; }

 private:
  Queue& m_Queue;
  void* m_Handle;
};

}  // namespace device
