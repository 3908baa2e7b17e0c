// Launchers of the planar conversion stages.
#include "stages/opencl/OpenClLaunch.h"

using namespace OpenClLaunchDetail;

// Border is ignored. The kernel covers width x height with one work item per pixel, and lowest and
// highest go to it as the replacements for samples that are not finite.
OpenClLaunch RunOpenClKernelConvertToPlanar(void* queue, int width, int height, int /*border*/, const void* srcImage,
                                            const PlanarPixel& planes, float lowest, float highest) {
  // A null source or a missing plane fails before any lookup. A failed kernel lookup is left to
  // perPixel, which returns Failed for a null kernel.
  if (!srcImage || !hasPlanes(planes)) return OpenClLaunch::Failed;
  const void* kernel = OpenCl::LookupKernel(queue, kOpenClSource_ProcessConvertToPlanar, "ProcessConvertToPlanar");
  return perPixel(queue, kernel,
                  {OpenCl::Arg(srcImage), OpenCl::Arg(planes.planes[0]), OpenCl::Arg(planes.planes[1]),
                   OpenCl::Arg(planes.planes[2]), OpenCl::Arg(width), OpenCl::Arg(height), OpenCl::Arg(lowest),
                   OpenCl::Arg(highest)},
                  width, height);
}

OpenClLaunch RunOpenClKernelConvertFromPlanarAlpha(void* queue, int width, int height, int /*border*/,
                                                   const PlanarPixel& planes, void* dstImage, const void* alphaImage) {
  // The alpha image is required here as well as the destination.
  if (!dstImage || !alphaImage || !hasPlanes(planes)) return OpenClLaunch::Failed;
  const void* kernel =
      OpenCl::LookupKernel(queue, kOpenClSource_ProcessConvertFromPlanarAlpha, "ProcessConvertFromPlanarAlpha");
  // The three planes come first in this argument list, the reverse of ConvertToPlanar, where the
  // source image leads.
  return perPixel(queue, kernel,
                  {OpenCl::Arg(planes.planes[0]), OpenCl::Arg(planes.planes[1]), OpenCl::Arg(planes.planes[2]),
                   OpenCl::Arg(dstImage), OpenCl::Arg(alphaImage), OpenCl::Arg(width), OpenCl::Arg(height)},
                  width, height);
}
