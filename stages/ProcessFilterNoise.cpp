#include "stages/ProcessFilterNoise.h"

#include "stages/opencl/OpenClLaunchers.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "stages/ProcessIMFilter.h"
#include "stages/StageCuda.h"

namespace {
int firstKernelLength(const KernelSet& kernels) {
  return int(std::min<size_t>(kernels[0].size(), std::numeric_limits<unsigned short>::max()));
}
}  // namespace

ProcessFilterNoise::ProcessFilterNoise(OFX::ImageEffect& effect, const KernelSet& kernels, const PlanarPixel& noise,
                                       PlanarPixel& scratch, PlanarPixel& image, OfxRectI bounds)
    : OFX::ImageProcessor(effect),
      m_Kernels(fitKernelSet(kernels, firstKernelLength(kernels))),
      m_Noise(noise),
      m_Scratch(scratch),
      m_Image(image),
      m_Bounds(bounds),
      m_KernelLength(firstKernelLength(kernels)) {}

ProcessFilterNoise::~ProcessFilterNoise() = default;

void ProcessFilterNoise::processImagesOpenCL() {
  throwIfOpenClFailed(
      RunOpenClKernelFilterNoise(_pOpenCLCmdQ, m_Noise, m_Scratch, m_Image, m_Kernels, m_KernelLength, m_Mix),
      "ProcessFilterNoise");
}

void ProcessFilterNoise::processImagesCuda() {
#ifdef EMULSA_HAS_CUDA
  throwOnCudaFailure(
      RunCudaKernelFilterNoise(_pCudaStream, m_Noise, m_Scratch, m_Image, m_Kernels, m_KernelLength, m_Mix));
#else
  OFX::Log::print("ProcessFilterNoise: CUDA back-end not built");
  OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
#endif
}

void ProcessFilterNoise::processImagesMetal() {}

void ProcessFilterNoise::multiThreadProcessImages(OfxRectI window) {
  if (!sameGeometry(m_Noise, m_Scratch) || !sameGeometry(m_Noise, m_Image)) {
    OFX::Log::print("ProcessFilterNoise: buffers differ in geometry");
    return;
  }
  const PlaneExtent extent = interiorExtent(m_Noise);
  if (extent.empty() || interiorExtent(m_Scratch).empty() || interiorExtent(m_Image).empty()) return;
  const PlaneRange range = windowToPlaneRange(window, m_Bounds, extent);
  if (range.empty()) return;

  // The filtered noise of one row lives here, never in the noise planes, so
  // neighbouring bands keep reading unfiltered noise.
  const int n = range.x1 - range.x0;
  std::vector<float> filtered(static_cast<size_t>(n));
  for (int c = 0; c < 3; ++c) {
    const FilterPlane plane =
        withoutZeroTaps({m_Noise.plane(c), m_Scratch.plane(c), m_Kernels[c].data(), m_KernelLength});
    separableFilterRowsEach(
        plane, m_Noise, range, [&](int) { return filtered.data(); },
        [&](int y) {
          float* image = m_Image.plane(c) + m_Noise.index(range.x0, y);
          for (int i = 0; i < n; ++i) image[i] = image[i] + m_Mix * filtered[i];
        });
  }
}
