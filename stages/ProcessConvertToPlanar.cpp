#include "stages/ProcessConvertToPlanar.h"

#include "kernel/OpenClSources.h"

#include <algorithm>
#include <cstring>

#include "stages/InterleaveKernels.h"
#include "stages/ProcessIMFilter.h"

bool isFloatRGBA(const OFX::Image* image) {
  return image != nullptr && image->getPixelData() != nullptr && image->getPixelDepth() == OFX::eBitDepthFloat &&
         image->getPixelComponents() == OFX::ePixelComponentRGBA;
}

ProcessConvertToPlanar::ProcessConvertToPlanar(OFX::ImageEffect& effect, OFX::Image* source,
                                               PlanarPixel& destination)
    : GpuStage(effect, "ProcessConvertToPlanar"), m_Source(source), m_Destination(destination) {}

ProcessConvertToPlanar::~ProcessConvertToPlanar() = default;

void ProcessConvertToPlanar::setFiniteRange(float lowest, float highest) {
  m_Lowest = lowest;
  m_Highest = highest;
}

device::Status ProcessConvertToPlanar::enqueueOn(device::Queue& queue) {
  if (!isFloatRGBA(m_Source)) {
    OFX::Log::print("ProcessConvertToPlanar: source is not a float RGBA image");
    OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
  }
  const void* source = m_Source->getPixelData();
  if (source == nullptr || !hasPlanes(m_Destination)) return device::Status::Failed;
  const int width = int(m_Destination.width), height = int(m_Destination.height);
  return queue.enqueue({kOpenClSource_ProcessConvertToPlanar, "ProcessConvertToPlanar"},
                       device::pixels(m_Destination.width, m_Destination.height),
                       {device::arg(source), device::arg(m_Destination.planes[0]), device::arg(m_Destination.planes[1]),
                        device::arg(m_Destination.planes[2]), device::arg(width), device::arg(height),
                        device::arg(m_Lowest), device::arg(m_Highest)});
}

void ProcessConvertToPlanar::multiThreadProcessImages(OfxRectI window) {
  if (!isFloatRGBA(m_Source)) {
    OFX::Log::print("ProcessConvertToPlanar: source is not a float RGBA image");
    return;
  }
  const OfxRectI bounds = m_Source->getBounds();
  if (bounds.x2 <= bounds.x1 || bounds.y2 <= bounds.y1) return;
  const PlaneExtent extent = interiorExtent(m_Destination);
  if (extent.empty()) return;
  // Columns must exist in both the image and the planes; rows must exist in
  // the planes, and a plane row beyond the image repeats its nearest row.
  PlaneRange range = windowToPlaneRange(window, bounds, extent);
  range.x1 = int(std::min<int64_t>(range.x1, int64_t(bounds.x2) - bounds.x1));
  if (range.empty()) return;

  const int n = range.x1 - range.x0;
  for (int y = range.y0; y < range.y1; ++y) {
    if (_effect.abort()) return;
    const int imageRow = int(std::min<int64_t>(int64_t(bounds.y1) + y, bounds.y2 - 1));
    const auto* pixels = static_cast<const float*>(m_Source->getPixelAddress(bounds.x1 + range.x0, imageRow));
    if (pixels == nullptr) continue;
    const size_t element = m_Destination.index(range.x0, y);
    planarRowFromRgba(pixels, n, m_Destination.plane(0) + element, m_Destination.plane(1) + element,
                      m_Destination.plane(2) + element, m_Lowest, m_Highest);
  }
}
