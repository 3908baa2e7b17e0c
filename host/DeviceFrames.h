// GPU renders: the host keeps each frame's pixels in device memory while the
// plug-in renders, hands the plug-in device addresses as image data, waits
// for the device and reads the output back.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace emulsa::host {

class DeviceFrames {
 public:
  virtual ~DeviceFrames() = default;
  // A device copy of `bytes`; throws HostError when the device refuses.
  virtual void* upload(const std::vector<unsigned char>& bytes) = 0;
  // Waits for everything queued on the device, then copies `bytes.size()`
  // bytes from `device` into `bytes`; throws HostError on failure.
  virtual void download(const void* device, std::vector<unsigned char>& bytes) = 0;
  virtual void release(void* device) noexcept = 0;
};

// A device allocation of one render, released on every way out.
class DeviceCopy {
 public:
  DeviceCopy(DeviceFrames& frames, const std::vector<unsigned char>& bytes)
      : frames_(frames), address_(frames.upload(bytes)) {}
  ~DeviceCopy() { frames_.release(address_); }
  DeviceCopy(const DeviceCopy&) = delete;
  DeviceCopy& operator=(const DeviceCopy&) = delete;
  void* address() const { return address_; }

 private:
  DeviceFrames& frames_;
  void* address_;
};

// The CUDA device renders run on: the current device, one stream of this
// host's own, device frames on that stream.
class CudaFrames : public DeviceFrames {
 public:
  virtual void* stream() const = 0;
};

// Opens CUDA on the first device; throws HostError with one readable line
// when there is no device or driver, or when this host was built without
// CUDA.
std::unique_ptr<CudaFrames> openCudaFrames();

}  // namespace emulsa::host
