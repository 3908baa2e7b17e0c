// The host's OpenCL device: a context and an in-order command queue on a
// chosen platform and device, and the device copies of the frames of one
// render. OpenCL is loaded at run time; a machine without it gets a clear
// error rather than a missing library.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace emulsa::host {

class OpenClDevice {
 public:
  // Opens device `device` of platform `platform` (indices in the order the
  // OpenCL library lists them). Returns null and sets `error` to one
  // readable line when there is no such device or no OpenCL at all.
  static std::unique_ptr<OpenClDevice> open(unsigned platform, unsigned device, std::string& error);
  // "platform P device D: <platform name> / <device name>" for every device.
  static std::vector<std::string> list(std::string& error);
  ~OpenClDevice();
  OpenClDevice(const OpenClDevice&) = delete;
  OpenClDevice& operator=(const OpenClDevice&) = delete;

  void* queue() const { return queue_; }
  void* context() const { return context_; }
  const std::string& name() const { return name_; }

  // A read-write buffer holding a copy of `bytes` (at least one byte is
  // allocated); null when the device refuses it.
  void* upload(const std::vector<unsigned char>& bytes);
  // Waits for the queue, then reads the buffer back into `bytes`.
  bool download(void* buffer, std::vector<unsigned char>& bytes);
  bool finish();
  void release(void* buffer);

 private:
  OpenClDevice() = default;
  void* context_ = nullptr;
  void* queue_ = nullptr;
  std::string name_;
};

}  // namespace emulsa::host
