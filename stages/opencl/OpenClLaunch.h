// Helpers shared by the OpenCL launchers.
#pragma once

#include <initializer_list>

#include "stages/opencl/OpenClLaunchers.h"
#include "device/OpenClLibrary.h"
#include "kernel/OpenClSources.h"

namespace OpenClLaunchDetail {

inline bool hasPlanes(const PlanarPixel& p) { return p.planes[0] && p.planes[1] && p.planes[2]; }

// One work item per pixel in groups of 64 x 1.
inline OpenClLaunch perPixel(void* queue, const void* kernel, std::initializer_list<OpenCl::KernelArg> args, int width,
                             int height) {
  if (!kernel) return OpenClLaunch::Failed;
  const int status = OpenCl::EnqueueKernel(queue, kernel, args, OpenCl::RoundUp64(size_t(width)), size_t(height), 64, 1);
  return status == 0 ? OpenClLaunch::Ok : OpenClLaunch::Failed;
}

// Work groups of 16 x 16 items over width x height.
inline OpenClLaunch perTile(void* queue, const void* kernel, std::initializer_list<OpenCl::KernelArg> args, int width,
                            int height) {
  if (!kernel) return OpenClLaunch::Failed;
  const int status = OpenCl::EnqueueKernel(queue, kernel, args, OpenCl::RoundUp16(size_t(width)),
                                           OpenCl::RoundUp16(size_t(height)), 16, 16);
  return status == 0 ? OpenClLaunch::Ok : OpenClLaunch::Failed;
}

}  // namespace OpenClLaunchDetail
