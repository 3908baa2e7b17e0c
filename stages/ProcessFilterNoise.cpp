/*
 * Adds blurred noise to an image, channel by channel. The noise planes are convolved with the
 * stage's fitted kernels, and the result, scaled by m_Mix, is added to the image planes. On a
 * device queue, the shared separable-filter sequence writes the filtered noise back over the noise
 * planes, and then one kernel per channel combines them with the image. On the CPU, each band
 * filters one row at a time into a local buffer and adds that row at once, so the noise planes
 * stay as they were.
 */
#include "stages/ProcessFilterNoise.h"

#include "kernel/OpenClSources.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "stages/ProcessIMFilter.h"

namespace {
// Length of the first kernel, capped at the largest unsigned short (65535). Every kernel is fitted
// to this length, so a first kernel of 9 weights makes all three exactly 9 long.
int firstKernelLength(const KernelSet& kernels) {
  return int(std::min<size_t>(kernels[0].size(), std::numeric_limits<unsigned short>::max()));
}
}  // namespace

ProcessFilterNoise::ProcessFilterNoise(OFX::ImageEffect& effect, const KernelSet& kernels, const PlanarPixel& noise,
                                       PlanarPixel& scratch, PlanarPixel& image, OfxRectI bounds)
    : GpuStage(effect, "ProcessFilterNoise"),
      m_Kernels(fitKernelSet(kernels, firstKernelLength(kernels))),
      m_Noise(noise),
      m_Scratch(scratch),
      m_Image(image),
      m_Bounds(bounds),
      m_KernelLength(firstKernelLength(kernels)) {}

ProcessFilterNoise::~ProcessFilterNoise() = default;

device::Status ProcessFilterNoise::enqueueOn(device::Queue& queue) {
  if (!hasPlanes(m_Image) || !hasPlanes(m_Noise)) return device::Status::Failed;
  // The noise is filtered in place: pass 1 reads the noise, pass 2 the scratch.
  PlanarPixel filtered = m_Noise;
  // The noise planes are both source and output, so the first pass reads them into the scratch and
  // the second overwrites them with the filtered result.
  device::Status s = enqueueSeparableFilter(queue, m_Noise, m_Scratch, filtered, m_Kernels, m_KernelLength);
  if (s != device::Status::Ok) return s;
  const int width = int(m_Image.width), height = int(m_Image.height);
  for (int c = 0; c < 3; ++c) {
    // Enqueued after both passes of all three channels; the queue runs in order, so this kernel
    // reads noise that is already filtered.
    s = queue.enqueue({kOpenClSource_ProcessFilterNoise, "ProcessFilterNoise"},
                      device::pixels(m_Image.width, m_Image.height),
                      {device::arg(m_Image.planes[c]), device::arg(m_Noise.planes[c]), device::arg(width),
                       device::arg(height), device::arg(m_Mix)});
    if (s != device::Status::Ok) return s;
  }
  return device::Status::Ok;
}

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
  // One row of filtered noise, reused for every row and channel of the band. The finished callback
  // consumes each row before the next row's horizontal pass overwrites it.
  std::vector<float> filtered(static_cast<size_t>(n));
  for (int c = 0; c < 3; ++c) {
    const FilterPlane plane =
        withoutZeroTaps({m_Noise.plane(c), m_Scratch.plane(c), m_Kernels[c].data(), m_KernelLength});
    separableFilterRowsEach(
        plane, m_Noise, range, [&](int) { return filtered.data(); },
        [&](int y) {
          // The image is indexed with the noise geometry, which the check at the top requires the
          // image to share.
          float* image = m_Image.plane(c) + m_Noise.index(range.x0, y);
          for (int i = 0; i < n; ++i) image[i] = image[i] + m_Mix * filtered[i];
        });
  }
}
