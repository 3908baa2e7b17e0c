/*
 * Loads the OpenCL ICD loader with dlopen on first use and fills one static table of entry points
 * with dlsym. api() caches the result, so loading and resolving happen once per process, and every
 * later call returns the same table or the same null.
 */
#include "device/OpenClApi.h"

#include <dlfcn.h>

namespace OpenCl {

namespace {

template <typename F>
bool resolve(void* lib, const char* name, F& fn) {
  // The symbol's address is cast to the exact pointer type of the field, which decltype takes from
  // the header's declaration.
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

const Api* load() {
  // RTLD_NOW binds the library's references when it opens, and RTLD_LOCAL keeps its symbols out of
  // the global namespace.
  void* lib = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) lib = dlopen("libOpenCL.so", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  static Api a;
  // The && chain stops at the first missing name, and then the whole table is refused rather than
  // handed out partly filled.
  const bool ok = resolve(lib, "clGetPlatformIDs", a.GetPlatformIDs) &&
                  resolve(lib, "clGetPlatformInfo", a.GetPlatformInfo) &&
                  resolve(lib, "clGetDeviceIDs", a.GetDeviceIDs) &&
                  resolve(lib, "clGetDeviceInfo", a.GetDeviceInfo) &&
                  resolve(lib, "clCreateContext", a.CreateContext) &&
                  resolve(lib, "clRetainContext", a.RetainContext) &&
                  resolve(lib, "clReleaseContext", a.ReleaseContext) &&
                  resolve(lib, "clGetContextInfo", a.GetContextInfo) &&
                  resolve(lib, "clCreateCommandQueue", a.CreateCommandQueue) &&
                  resolve(lib, "clReleaseCommandQueue", a.ReleaseCommandQueue) &&
                  resolve(lib, "clGetCommandQueueInfo", a.GetCommandQueueInfo) &&
                  resolve(lib, "clFinish", a.Finish) && resolve(lib, "clCreateBuffer", a.CreateBuffer) &&
                  resolve(lib, "clReleaseMemObject", a.ReleaseMemObject) &&
                  resolve(lib, "clEnqueueWriteBuffer", a.EnqueueWriteBuffer) &&
                  resolve(lib, "clEnqueueReadBuffer", a.EnqueueReadBuffer) &&
                  resolve(lib, "clCreateProgramWithSource", a.CreateProgramWithSource) &&
                  resolve(lib, "clBuildProgram", a.BuildProgram) &&
                  resolve(lib, "clGetProgramBuildInfo", a.GetProgramBuildInfo) &&
                  resolve(lib, "clCreateKernel", a.CreateKernel) && resolve(lib, "clGetKernelInfo", a.GetKernelInfo) &&
                  resolve(lib, "clSetKernelArg", a.SetKernelArg) &&
                  resolve(lib, "clEnqueueNDRangeKernel", a.EnqueueNDRangeKernel) &&
                  resolve(lib, "clWaitForEvents", a.WaitForEvents) && resolve(lib, "clReleaseEvent", a.ReleaseEvent) &&
                  resolve(lib, "clGetEventProfilingInfo", a.GetEventProfilingInfo);
  // The library stays loaded for the life of the process: cached kernels
  // and the host's objects belong to it.
  return ok ? &a : nullptr;
}

}  // namespace

const Api* api() {
  // Function-local static initialisation runs load exactly once, even under concurrent first
  // calls. A null result is kept too, so OpenCL installed later is not seen by this process.
  static const Api* s_api = load();
  return s_api;
}

}  // namespace OpenCl
