// CUDA device frames: the host's stream and device copies of the frames,
// through the CUDA runtime (linked statically where the toolkit was found).
#include "CudaFrames.h"
#include "Plugin.h"

#ifdef EMULSA_HAS_CUDA
#include <cuda_runtime_api.h>
#endif

namespace emulsa::host {

// Picks the phrase in this order: status 35 with driver version 0 gives "no NVIDIA driver", a
// non-null, non-empty library text is used as it stands, and anything else gives "unknown CUDA
// error". The number is always appended, so status 35 with driver 0 yields "no NVIDIA driver (CUDA
// error 35)".
std::string cudaFailureText(int status, const char* libraryText, int driverVersion) {
  // The runtime reports a machine without any NVIDIA driver as an
  // insufficient driver; the driver's version is then 0.
  const std::string text = status == kCudaErrorInsufficientDriver && driverVersion == 0 ? "no NVIDIA driver"
                           : libraryText && *libraryText                              ? libraryText
                                                                                      : "unknown CUDA error";
  return text + " (CUDA error " + std::to_string(status) + ")";
}

#ifdef EMULSA_HAS_CUDA
namespace {

// The header's plain-int constant must equal the runtime's enum, or cudaFailureText would test for
// the wrong status; a mismatch stops the build.
static_assert(int(cudaErrorInsufficientDriver) == kCudaErrorInsufficientDriver);

std::string describe(cudaError_t status) {
  // -1 stands for "version unknown" and keeps the "no NVIDIA driver" wording off. It is replaced
  // only for an insufficient-driver status, and only when cudaDriverGetVersion itself succeeds.
  int driver = -1;
  if (status == cudaErrorInsufficientDriver && cudaDriverGetVersion(&driver) != cudaSuccess) driver = -1;
  return cudaFailureText(int(status), cudaGetErrorString(status), driver);
}

class CudaStreamFrames : public CudaFrames {
 public:
  // Takes over the stream made by openCudaFrames and destroys it with this object.
  explicit CudaStreamFrames(cudaStream_t stream) : stream_(stream) {}
  ~CudaStreamFrames() override { cudaStreamDestroy(stream_); }

  void* stream() const override { return stream_; }

  // Returns only after the copy has finished on the stream, so the caller may change or free
  // `bytes` right away. A failed copy frees the allocation before throwing, so a failed upload
  // leaves nothing allocated.
  void* upload(const std::vector<unsigned char>& bytes) override {
    void* device = nullptr;
    cudaError_t status = cudaMalloc(&device, bytes.size());
    if (status != cudaSuccess) throw HostError(kOfxStatErrMemory, "CUDA device memory: " + describe(status));
    status = cudaMemcpyAsync(device, bytes.data(), bytes.size(), cudaMemcpyHostToDevice, stream_);
    if (status == cudaSuccess) status = cudaStreamSynchronize(stream_);
    if (status != cudaSuccess) {
      cudaFree(device);
      throw HostError(kOfxStatFailed, "copy to the CUDA device: " + describe(status));
    }
    return device;
  }

  // The first synchronize comes before the copy so the copy reads finished output, and a kernel
  // fault is reported as a render failure. `bytes` must already have the device buffer's size,
  // since that size sets how much is copied.
  void download(const void* device, std::vector<unsigned char>& bytes) override {
    // The plug-in's work is queued on this stream; a fault of any of its
    // kernels also shows here.
    cudaError_t status = cudaStreamSynchronize(stream_);
    if (status == cudaSuccess)
      status = cudaMemcpyAsync(bytes.data(), device, bytes.size(), cudaMemcpyDeviceToHost, stream_);
    if (status == cudaSuccess) status = cudaStreamSynchronize(stream_);
    if (status != cudaSuccess) throw HostError(kOfxStatFailed, "CUDA render: " + describe(status));
  }

  // Null is skipped, so releasing a copy whose address is null does nothing.
  void release(void* device) noexcept override {
    if (device) cudaFree(device);
  }

 private:
  cudaStream_t stream_;
};

}  // namespace

// Every failure is reported as kOfxStatErrUnsupported, from the device count, the choice of device
// 0 or the creation of the stream. The stream is non-blocking, so its work does not wait on the
// legacy default stream.
std::unique_ptr<CudaFrames> openCudaFrames() {
  int devices = 0;
  const cudaError_t counted = cudaGetDeviceCount(&devices);
  if (counted != cudaSuccess) throw HostError(kOfxStatErrUnsupported, "no CUDA device: " + describe(counted));
  if (devices < 1) throw HostError(kOfxStatErrUnsupported, "no CUDA device on this machine");
  cudaError_t status = cudaSetDevice(0);
  cudaStream_t stream = nullptr;
  if (status == cudaSuccess) status = cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking);
  if (status != cudaSuccess) throw HostError(kOfxStatErrUnsupported, "CUDA device 0 unusable: " + describe(status));
  return std::make_unique<CudaStreamFrames>(stream);
}

#else

// Without CUDA every call throws, so a request for a CUDA render fails with one readable line.
std::unique_ptr<CudaFrames> openCudaFrames() {
  throw HostError(kOfxStatErrUnsupported, "this emulsa was built without CUDA (no CUDA compiler was found)");
}

#endif

}  // namespace emulsa::host
