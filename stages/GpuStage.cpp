/*
 * Runs a stage's enqueueOn sequence on the queue the render supplies, wrapping the OpenCL command
 * queue or CUDA stream, and turns any status other than Ok into a logged OpenFX exception.
 */
#include "stages/GpuStage.h"

#include "device/OpenClQueue.h"
#include "support/ofxsCore.h"
#ifdef EMULSA_HAS_CUDA
#include "device/CudaQueue.h"
#endif

void throwIfFailed(device::Status status, const char* stage, const char* api) {
  if (status == device::Status::Ok) return;
  const bool memory = status == device::Status::OutOfMemory;
  OFX::Log::print("%s: %s %s", stage, api, memory ? "memory could not be allocated" : "kernels could not run");
  OFX::throwSuiteStatusException(memory ? kOfxStatErrMemory : kOfxStatFailed);
}

void GpuStage::processImagesOpenCL() {
  device::OpenClQueue queue(_pOpenCLCmdQ);
  throwIfFailed(enqueueOn(queue), m_Name, queue.api());
}

void GpuStage::processImagesCuda() {
#ifdef EMULSA_HAS_CUDA
  device::CudaQueue queue(_pCudaStream);
  throwIfFailed(enqueueOn(queue), m_Name, queue.api());
#else
  // Built without CUDA, a CUDA render is refused with kOfxStatErrUnsupported instead of being run.
  OFX::Log::print("%s: CUDA back-end not built", m_Name);
  OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
#endif
}
