/*
 * Converts a launcher's result into a logged OpenFX exception and returns quietly when the result
 * is Ok.
 */
#include "stages/opencl/OpenClLaunchers.h"

#include "support/ofxsCore.h"

void throwIfOpenClFailed(OpenClLaunch result, const char* stage) {
  if (result == OpenClLaunch::Ok) return;
  // Only OutOfMemory maps to the memory status; Failed and any other result take kOfxStatFailed.
  const bool memory = result == OpenClLaunch::OutOfMemory;
  OFX::Log::print("%s: OpenCL %s", stage, memory ? "memory could not be allocated" : "kernels could not run");
  OFX::throwSuiteStatusException(memory ? kOfxStatErrMemory : kOfxStatFailed);
}
