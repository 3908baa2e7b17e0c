// Base of every stage: its GPU sequence is written once, against the device
// queue, and runs on OpenCL or CUDA, whichever the render chose. Metal is
// not a back-end of this plug-in: a render asking for it is refused by the
// support library's default.
#pragma once

#include "device/Queue.h"
#include "support/ofxsProcessing.h"

class GpuStage : public OFX::ImageProcessor {
 public:
  GpuStage(OFX::ImageEffect& effect, const char* name) : OFX::ImageProcessor(effect), m_Name(name) {}

  void processImagesOpenCL() final;
  void processImagesCuda() final;

  // The stage's kernels in order on `queue`; nothing waits for them.
  virtual device::Status enqueueOn(device::Queue& queue) = 0;

 protected:
  // Whether process() runs the CPU routine on the host's threads (no GPU
  // back-end enabled). Host buffers carry margins; device buffers do not.
  bool runsOnHost() const { return !_isEnabledOpenCLRender && !_isEnabledCudaRender && !_isEnabledMetalRender; }

 private:
  const char* m_Name;
};

// Logs a failed sequence and throws the matching OpenFX status
// (kOfxStatErrMemory for an allocation, kOfxStatFailed otherwise).
void throwIfFailed(device::Status status, const char* stage, const char* api);
