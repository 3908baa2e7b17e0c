/*
 * Splits an interleaved RGBA float image into three float planes, optionally passing every pixel
 * through a CSConversion afterwards. enqueueOn uploads the conversion's tables into device buffers
 * and passes them, with the finite range, to the OpenCL kernel. multiThreadProcessImages does the
 * same work row by row on the host with planarRowFromRgba and convertColour. setFiniteRange and
 * setConversion must be called before either path runs, because both paths read the members at run
 * time. isFloatRGBA is the format test used by this stage and by the planar-to-RGBA stage.
 */
#include "stages/ProcessConvertToPlanar.h"

#include "kernel/DisplayConversion.h"
#include "kernel/OpenClSources.h"

#include <algorithm>
#include <cstring>

#include "stages/InterleaveKernels.h"
#include "stages/ProcessIMFilter.h"

// An image with no pixel data fails the test even when its depth and components match.
bool isFloatRGBA(const OFX::Image* image) {
  return image != nullptr && image->getPixelData() != nullptr && image->getPixelDepth() == OFX::eBitDepthFloat &&
         image->getPixelComponents() == OFX::ePixelComponentRGBA;
}

ProcessConvertToPlanar::ProcessConvertToPlanar(OFX::ImageEffect& effect, OFX::Image* source,
                                               PlanarPixel& destination)
    : GpuStage(effect, "ProcessConvertToPlanar"), m_Source(source), m_Destination(destination) {}

ProcessConvertToPlanar::~ProcessConvertToPlanar() = default;

namespace {

// The conversion's own table, when it has one its lookup can address.
const float* firstTable(const CSConversion& c) {
  // A linear-range conversion needs kLinTableSize entries and any other needs kLogTableSize. A
  // shorter lut counts as absent, so no lookup can index past its end.
  const size_t needed = c.isLinRange ? size_t(kLinTableSize) : size_t(kLogTableSize);
  return c.lut.size() >= needed ? c.lut.data() : nullptr;
}

// A conversion counts only when it is not bypassed and has either a usable table or a
// cross-channel step. Otherwise both paths treat it as null and only split the values.
bool converts(const CSConversion* c) { return c && !c->bypass && (firstTable(*c) || c->crossesChannels()); }

}  // namespace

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
  // When c is null, every has* flag below is false and every buffer is requested with size zero
  // and no data.
  const CSConversion* c = converts(m_Conversion) ? m_Conversion : nullptr;
  const float* table = c ? firstTable(*c) : nullptr;
  const bool hasDecode = c && c->acrossDecode, hasMatrix = c && c->acrossMatrix, hasLin = c && c->acrossLin,
             hasLog = c && c->acrossLog;
  // Each buffer is created from host data. If any of the five evaluates false, the dispatch
  // returns OutOfMemory before anything is enqueued.
  device::Buffer lut(queue, table ? c->lut.size() * sizeof(float) : 0, table);
  device::Buffer acrossDecode(queue, hasDecode ? kLogTableSize * sizeof(float) : 0, hasDecode ? c->acrossDecode : nullptr);
  device::Buffer across(queue, hasMatrix ? kAcrossChannelsEntries * sizeof(float) : 0, hasMatrix ? c->acrossMatrix : nullptr);
  device::Buffer acrossLin(queue, hasLin ? kLinTableSize * sizeof(float) : 0, hasLin ? c->acrossLin : nullptr);
  device::Buffer acrossLog(queue, hasLog ? kLogTableSize * sizeof(float) : 0, hasLog ? c->acrossLog : nullptr);
  if (!lut || !acrossDecode || !across || !acrossLin || !acrossLog) return device::Status::OutOfMemory;
  // A missing table is a null buffer argument.
  void* const lutHandle = table ? lut.handle() : nullptr;
  void* const decodeHandle = hasDecode ? acrossDecode.handle() : nullptr;
  void* const acrossHandle = hasMatrix ? across.handle() : nullptr;
  void* const linHandle = hasLin ? acrossLin.handle() : nullptr;
  void* const logHandle = hasLog ? acrossLog.handle() : nullptr;
  // isLinRange is read only when a conversion exists; without one, the kernel receives 0.
  const int isLinRange = c && c->isLinRange ? 1 : 0;
  return queue.enqueue({kOpenClSource_ProcessConvertToPlanar, "ProcessConvertToPlanar"},
                       device::pixels(m_Destination.width, m_Destination.height),
                       {device::arg(source), device::arg(m_Destination.planes[0]), device::arg(m_Destination.planes[1]),
                        device::arg(m_Destination.planes[2]), device::arg(width), device::arg(height),
                        device::arg(m_Lowest), device::arg(m_Highest), device::arg(lutHandle), device::arg(isLinRange),
                        device::arg(decodeHandle), device::arg(acrossHandle), device::arg(linHandle), device::arg(logHandle)});
}

void ProcessConvertToPlanar::multiThreadProcessImages(OfxRectI window) {
  if (!isFloatRGBA(m_Source)) {
    OFX::Log::print("ProcessConvertToPlanar: source is not a float RGBA image");
    return;
  }
  const OfxRectI bounds = m_Source->getBounds();
  // An image with empty bounds has no rows to repeat, so nothing is written.
  if (bounds.x2 <= bounds.x1 || bounds.y2 <= bounds.y1) return;
  const PlaneExtent extent = interiorExtent(m_Destination);
  if (extent.empty()) return;
  // Columns must exist in both the image and the planes; rows must exist in
  // the planes, and a plane row beyond the image repeats its nearest row.
  PlaneRange range = windowToPlaneRange(window, bounds, extent);
  // This limits columns to the image width. Example: bounds.x1 = 100 and x2 = 1100 give a width of
  // 1000, so a range.x1 of 1024 from a 1024-wide interior drops to 1000.
  range.x1 = int(std::min<int64_t>(range.x1, int64_t(bounds.x2) - bounds.x1));
  if (range.empty()) return;

  const int n = range.x1 - range.x0;
  const CSConversion* c = converts(m_Conversion) ? m_Conversion : nullptr;
  const float* table = c ? firstTable(*c) : nullptr;
  for (int y = range.y0; y < range.y1; ++y) {
    if (_effect.abort()) return;
    // Plane rows past the image clamp to its last row. Example: bounds.y1 = 0 and y2 = 500 map
    // plane row 503 to image row 499. int64_t keeps the addition from overflowing.
    const int imageRow = int(std::min<int64_t>(int64_t(bounds.y1) + y, bounds.y2 - 1));
    const auto* pixels = static_cast<const float*>(m_Source->getPixelAddress(bounds.x1 + range.x0, imageRow));
    if (pixels == nullptr) continue;
    const size_t element = m_Destination.index(range.x0, y);
    // The split runs first and the conversion then works in place, so it only ever sees values the
    // split has already made finite within m_Lowest and m_Highest.
    planarRowFromRgba(pixels, n, m_Destination.plane(0) + element, m_Destination.plane(1) + element,
                      m_Destination.plane(2) + element, m_Lowest, m_Highest);
    if (!c) continue;
    float* r = m_Destination.plane(0) + element;
    float* g = m_Destination.plane(1) + element;
    float* b = m_Destination.plane(2) + element;
    // table is null when the conversion has only cross-channel steps. Each pixel is converted
    // through its own three channel pointers.
    for (int i = 0; i < n; ++i)
      convertColour(r + i, g + i, b + i, table, c->isLinRange ? 1 : 0, c->acrossDecode, c->acrossMatrix, c->acrossLin,
                    c->acrossLog);
  }
}
