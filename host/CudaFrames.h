// CUDA renders: the host keeps each frame's pixels in device memory while the
// plug-in renders on the host's stream, hands the plug-in device addresses as
// image data, waits for the stream and reads the output back.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace emulsa::host {

// The CUDA device renders run on: the first device, one stream of this
// host's own, device copies of the frames on that stream.
class CudaFrames {
 public:
  virtual ~CudaFrames() = default;
  virtual void* stream() const = 0;
  // A device copy of `bytes`; throws HostError when the device refuses.
  virtual void* upload(const std::vector<unsigned char>& bytes) = 0;
  // Waits for everything queued on the device, then copies `bytes.size()`
  // bytes from `device` into `bytes`; throws HostError on failure.
  virtual void download(const void* device, std::vector<unsigned char>& bytes) = 0;
  virtual void release(void* device) noexcept = 0;
};

// A device copy of one render's frame, released on every way out.
class CudaFrameCopy {
 public:
  CudaFrameCopy(CudaFrames& frames, const std::vector<unsigned char>& bytes)
      : frames_(frames), address_(frames.upload(bytes)) {}
  ~CudaFrameCopy() { frames_.release(address_); }
  CudaFrameCopy(const CudaFrameCopy&) = delete;
  CudaFrameCopy& operator=(const CudaFrameCopy&) = delete;
  void* address() const { return address_; }

 private:
  CudaFrames& frames_;
  void* address_;
};

// Opens CUDA on the first device; throws HostError with one readable line
// when there is no device or driver, or when this host was built without
// CUDA.
std::unique_ptr<CudaFrames> openCudaFrames();

// The CUDA runtime's status as one readable phrase with its number. The
// runtime says "insufficient driver" also where there is no driver at all
// (driverVersion 0, as cudaDriverGetVersion reports it): that is said as
// "no NVIDIA driver".
inline constexpr int kCudaErrorInsufficientDriver = 35;
std::string cudaFailureText(int status, const char* libraryText, int driverVersion);

}  // namespace emulsa::host
