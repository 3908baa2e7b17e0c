#include "stages/ProcessConvertFromPlanarAlpha.h"

#include "stages/InterleaveKernels.h"

#include "stages/opencl/OpenClLaunchers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "stages/ProcessConvertToPlanar.h"
#include "stages/ProcessIMFilter.h"
#include "stages/StageCuda.h"

ProcessConvertFromPlanarAlpha::ProcessConvertFromPlanarAlpha(OFX::ImageEffect& effect, PlanarPixel& source,
                                                             OFX::Image* destination, OFX::Image* alpha)
    : OFX::ImageProcessor(effect), m_Source(source), m_Destination(destination), m_Alpha(alpha) {}

ProcessConvertFromPlanarAlpha::~ProcessConvertFromPlanarAlpha() = default;

void ProcessConvertFromPlanarAlpha::processImagesOpenCL() {
  if (!isFloatRGBA(m_Destination) || !isFloatRGBA(m_Alpha)) {
    OFX::Log::print("ProcessConvertFromPlanarAlpha: destination or alpha is not a float RGBA image");
    OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
  }
  throwIfOpenClFailed(RunOpenClKernelConvertFromPlanarAlpha(_pOpenCLCmdQ, int(m_Source.width), int(m_Source.height),
                                                            int(m_Source.border), m_Source,
                                                            m_Destination->getPixelData(), m_Alpha->getPixelData()),
                      "ProcessConvertFromPlanarAlpha");
}

void ProcessConvertFromPlanarAlpha::processImagesCuda() {
#ifdef EMULSA_HAS_CUDA
  float* planes[3] = {m_Source.plane(0), m_Source.plane(1), m_Source.plane(2)};
  float* destination = m_Destination ? static_cast<float*>(m_Destination->getPixelData()) : nullptr;
  float* alpha = m_Alpha ? static_cast<float*>(m_Alpha->getPixelData()) : nullptr;
  if (destination == nullptr || alpha == nullptr) OFX::throwSuiteStatusException(kOfxStatErrBadHandle);
  throwOnCudaFailure(RunCudaKernelConvertFromPlanarAlpha(_pCudaStream, _renderWindow.x2 - _renderWindow.x1,
                                                         _renderWindow.y2 - _renderWindow.y1, int(m_Source.border),
                                                         planes, destination, alpha));
#else
  OFX::Log::print("ProcessConvertFromPlanarAlpha: CUDA back-end not built");
  OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
#endif
}

void ProcessConvertFromPlanarAlpha::processImagesMetal() {}

namespace {
// Intersection of two rectangles (may come out empty).
OfxRectI intersect(const OfxRectI& a, const OfxRectI& b) {
  return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}
}  // namespace

void ProcessConvertFromPlanarAlpha::multiThreadProcessImages(OfxRectI window) {
  if (!isFloatRGBA(m_Destination) || !isFloatRGBA(m_Alpha)) {
    OFX::Log::print("ProcessConvertFromPlanarAlpha: destination or alpha is not a float RGBA image");
    return;
  }
  const PlaneExtent extent = interiorExtent(m_Source);
  if (extent.empty()) return;
  const OfxRectI origin = m_Alpha->getBounds();
  // Window clipped to both images, then to the planes' interior.
  const OfxRectI inImages = intersect(intersect(window, m_Destination->getBounds()), origin);
  const PlaneRange range = windowToPlaneRange(inImages, origin, extent);
  if (range.empty()) return;

  const int n = range.x1 - range.x0;
  const int x = int(int64_t(origin.x1) + range.x0);
  for (int y = range.y0; y < range.y1; ++y) {
    if (_effect.abort()) return;
    const int imageRow = int(int64_t(origin.y1) + y);
    auto* out = static_cast<float*>(m_Destination->getPixelAddress(x, imageRow));
    const auto* alpha = static_cast<const float*>(m_Alpha->getPixelAddress(x, imageRow));
    if (out == nullptr || alpha == nullptr) continue;
    const size_t element = m_Source.index(range.x0, y);
    const float* r = m_Source.plane(0) + element;
    const float* g = m_Source.plane(1) + element;
    const float* b = m_Source.plane(2) + element;
    rgbaRowFromPlanar(r, g, b, alpha, n, out);
  }
}
