// Launcher of the grain synthesis.
#include <algorithm>

#include "stages/opencl/OpenClLaunch.h"

using namespace OpenClLaunchDetail;

OpenClLaunch RunOpenClKernelDrivingNoise(void* queue, const PlanarPixel& source, PlanarPixel& output,
                                         const std::vector<float>& domain, const std::array<std::vector<float>, 3>& slopes,
                                         const std::array<std::vector<float>, 3>& intercepts,
                                         const std::array<float, 3>& meanIntraCorrelation, uint32_t frameIdx) {
  // Both sets need all three planes, and the output's dimensions set the launch size.
  if (!hasPlanes(source) || !hasPlanes(output)) return OpenClLaunch::Failed;
  const void* kernel = OpenCl::LookupKernel(queue, kOpenClSource_ProcessDrivingNoise, "ProcessDrivingNoise");
  if (!kernel) return OpenClLaunch::Failed;
  // Points that every curve has; with none the grain keeps its floor amplitude.
  size_t points = domain.size();
  // The count is the shortest of the domain and all six curves. For example, a domain of 8 with
  // one slope curve of 6 gives 6, so no table is read past its end.
  for (int c = 0; c < 3; ++c) points = std::min({points, slopes[c].size(), intercepts[c].size()});
  const float placeholder = 0.0f;
  // With no points, each table is a one-float buffer holding 0, so that every kernel argument
  // still gets a non-empty buffer.
  auto upload = [&](const std::vector<float>& v) {
    return points > 0 ? OpenCl::AllocBuffer(queue, sizeof(float) * points, v.data())
                      : OpenCl::AllocBuffer(queue, sizeof(float), &placeholder);
  };
  // Owns the seven buffers: the domain, three slopes and three intercepts. It frees each non-null
  // one on every return path, including the out-of-memory one.
  struct Tables {
    void* handle[7] = {};
    ~Tables() {
      for (void* h : handle)
        if (h) OpenCl::FreeBuffer(h);
    }
  } t;
  t.handle[0] = upload(domain);
  for (int c = 0; c < 3; ++c) {
    t.handle[1 + c] = upload(slopes[c]);
    t.handle[4 + c] = upload(intercepts[c]);
  }
  // Any failed allocation reports OutOfMemory, and the destructor of t releases the buffers that
  // succeeded.
  for (void* h : t.handle)
    if (!h) return OpenClLaunch::OutOfMemory;
  const int w = int(output.width), h = int(output.height);
  // Clamped so that the count fits the int kernel argument.
  const int domainSize = int(std::min<size_t>(points, INT32_MAX));
  const std::array<float, 3> mean = meanIntraCorrelation;
  // Tells the kernel whether the first `points` domain entries are in ascending order. An empty
  // range counts as sorted.
  const int domainSorted = std::is_sorted(domain.begin(), domain.begin() + ptrdiff_t(points)) ? 1 : 0;
  return perPixel(queue, kernel,
                  {OpenCl::Arg(output.planes[0]), OpenCl::Arg(output.planes[1]), OpenCl::Arg(output.planes[2]),
                   OpenCl::Arg(source.planes[0]), OpenCl::Arg(source.planes[1]), OpenCl::Arg(source.planes[2]),
                   OpenCl::Arg(t.handle[0]), OpenCl::Arg(t.handle[1]), OpenCl::Arg(t.handle[2]), OpenCl::Arg(t.handle[3]),
                   OpenCl::Arg(t.handle[4]), OpenCl::Arg(t.handle[5]), OpenCl::Arg(t.handle[6]), OpenCl::Arg(w),
                   OpenCl::Arg(h), OpenCl::Arg(domainSize), OpenCl::Arg(mean), OpenCl::Arg(frameIdx),
                   OpenCl::Arg(domainSorted)},
                  w, h);
}
