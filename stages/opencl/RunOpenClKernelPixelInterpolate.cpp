// Launcher of the gate weave.
#include "stages/opencl/OpenClLaunch.h"

using namespace OpenClLaunchDetail;

OpenClLaunch RunOpenClKernelPixelInterpolate(void* queue, const PlanarPixel& source, PlanarPixel& destination,
                                             const WeaveGeometry& geometry) {
  // The destination sets the output size, and the source is sampled at positions derived from it.
  if (!hasPlanes(source) || !hasPlanes(destination)) return OpenClLaunch::Failed;
  const void* kernel = OpenCl::LookupKernel(queue, kOpenClSource_ProcessPixelInterpolate, "lanczos");
  const int w = int(destination.width), h = int(destination.height);
  // The kernel maps pixel x to (x - w/2) * zoom + xCenter. For example, with w 1920, dx 3 and
  // scale 2, pixel 960 samples source x 963 and pixel 1000 samples 983.
  const float xCenter = float(w) / 2.0f + geometry.dx;
  const float yCenter = float(h) / 2.0f + geometry.dy;
  // Scale must be non-zero. Values above 1 sample a smaller source area, which enlarges the
  // picture.
  const float zoom = 1.0f / geometry.scale;
  for (int c = 0; c < 3; ++c) {
    const OpenClLaunch r = perTile(queue, kernel,
                                   {OpenCl::Arg(destination.planes[c]), OpenCl::Arg(source.planes[c]), OpenCl::Arg(w),
                                    OpenCl::Arg(h), OpenCl::Arg(xCenter), OpenCl::Arg(yCenter), OpenCl::Arg(zoom)},
                                   w, h);
    if (r != OpenClLaunch::Ok) return r;
  }
  return OpenClLaunch::Ok;
}
