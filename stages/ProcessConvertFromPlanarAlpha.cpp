/*
 * Interleaves the three float planes of a planar buffer back into an RGBA float image, with alpha
 * taken from a second image whose bounds origin is plane interior (0, 0). On a device, the queue
 * runs the OpenCL kernel over the planes' full width and height. On the host,
 * multiThreadProcessImages copies row by row inside each window it is given. postProcess then
 * blanks the output-window pixels that the render window left unwritten, through the free function
 * clearOutside.
 */
#include "stages/ProcessConvertFromPlanarAlpha.h"

#include "stages/InterleaveKernels.h"

#include "kernel/OpenClSources.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "stages/ProcessConvertToPlanar.h"
#include "stages/ProcessIMFilter.h"

ProcessConvertFromPlanarAlpha::ProcessConvertFromPlanarAlpha(OFX::ImageEffect& effect, PlanarPixel& source,
                                                             OFX::Image* destination, OFX::Image* alpha)
    : GpuStage(effect, "ProcessConvertFromPlanarAlpha"), m_Source(source), m_Destination(destination), m_Alpha(alpha) {}

ProcessConvertFromPlanarAlpha::~ProcessConvertFromPlanarAlpha() = default;

device::Status ProcessConvertFromPlanarAlpha::enqueueOn(device::Queue& queue) {
  // This throws rather than returning Failed, so a wrong pixel format reaches the host as
  // kOfxStatErrUnsupported instead of as a device status.
  if (!isFloatRGBA(m_Destination) || !isFloatRGBA(m_Alpha)) {
    OFX::Log::print("ProcessConvertFromPlanarAlpha: destination or alpha is not a float RGBA image");
    OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
  }
  const void* destination = m_Destination->getPixelData();
  const void* alpha = m_Alpha->getPixelData();
  if (destination == nullptr || alpha == nullptr || !hasPlanes(m_Source)) return device::Status::Failed;
  const int width = int(m_Source.width), height = int(m_Source.height);
  return queue.enqueue({kOpenClSource_ProcessConvertFromPlanarAlpha, "ProcessConvertFromPlanarAlpha"},
                       device::pixels(m_Source.width, m_Source.height),
                       {device::arg(m_Source.planes[0]), device::arg(m_Source.planes[1]), device::arg(m_Source.planes[2]),
                        device::arg(destination), device::arg(alpha), device::arg(width), device::arg(height)});
}

namespace {
// Intersection of two rectangles (may come out empty).
OfxRectI intersect(const OfxRectI& a, const OfxRectI& b) {
  // Example: a = {0,0,100,50} and b = {20,10,200,40} give {20,10,100,40}; disjoint rectangles give
  // x2 <= x1 or y2 <= y1.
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
  // The alpha image's bounds are the origin for plane coordinates, so plane column 0 is image
  // column origin.x1.
  const OfxRectI origin = m_Alpha->getBounds();
  // Window clipped to both images, then to the planes' interior.
  const OfxRectI inImages = intersect(intersect(window, m_Destination->getBounds()), origin);
  const PlaneRange range = windowToPlaneRange(inImages, origin, extent);
  if (range.empty()) return;

  const int n = range.x1 - range.x0;
  // The sum is formed in int64_t so origin.x1 + range.x0 cannot overflow int before the cast back.
  const int x = int(int64_t(origin.x1) + range.x0);
  for (int y = range.y0; y < range.y1; ++y) {
    // Abort is polled once per row, so a cancelled render stops within one row and rows already
    // written stay written.
    if (_effect.abort()) return;
    const int imageRow = int(int64_t(origin.y1) + y);
    auto* out = static_cast<float*>(m_Destination->getPixelAddress(x, imageRow));
    const auto* alpha = static_cast<const float*>(m_Alpha->getPixelAddress(x, imageRow));
    // A row that either image cannot address is skipped, and its destination pixels keep whatever
    // they held.
    if (out == nullptr || alpha == nullptr) continue;
    // All three planes share one index layout, so a single offset locates column range.x0 of row y
    // in each of them.
    const size_t element = m_Source.index(range.x0, y);
    const float* r = m_Source.plane(0) + element;
    const float* g = m_Source.plane(1) + element;
    const float* b = m_Source.plane(2) + element;
    rgbaRowFromPlanar(r, g, b, alpha, n, out);
  }
}

void ProcessConvertFromPlanarAlpha::postProcess() {
  // With the default m_OutputWindow of {0,0,0,0}, clearOutside loops over no pixels, so nothing is
  // cleared.
  if (runsOnHost() && isFloatRGBA(m_Destination)) clearOutside(*m_Destination, m_OutputWindow, _renderWindow);
}

void clearOutside(OFX::Image& image, const OfxRectI& window, const OfxRectI& covered) {
  // Identical rectangles leave nothing outside the covered area, so the scan is skipped. Example:
  // window {0,0,10,10} and covered {2,2,8,8} visit 100 pixels, keep 36 and zero 64.
  if (std::memcmp(&window, &covered, sizeof(OfxRectI)) == 0) return;
  for (int y = window.y1; y < window.y2; ++y) {
    for (int x = window.x1; x < window.x2; ++x) {
      if (x >= covered.x1 && x < covered.x2 && y >= covered.y1 && y < covered.y2) continue;
      // Four floats set to zero make the RGBA pixel transparent black.
      if (auto* p = static_cast<float*>(image.getPixelAddress(x, y))) std::memset(p, 0, 4 * sizeof(float));
    }
  }
}
