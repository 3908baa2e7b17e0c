/*
 * Runs a three-channel separable filter on a planar buffer and blends the filtered planes back
 * with the source by a mix, either on a device queue or on the host in bands. On a device the
 * whole filter is enqueued first, then one blend. On the CPU each band's rows are filtered through
 * the scratch planes, and each row is blended as soon as it is produced. At mix 0 both paths skip
 * the filter and only run the blend.
 */
#include "stages/ProcessRGBAFilter.h"

#include "kernel/OpenClSources.h"

#include "stages/ProcessIMFilter.h"

ProcessRGBAFilter::ProcessRGBAFilter(OFX::ImageEffect& effect, const KernelSet& kernels, unsigned short kernelLength,
                                     const PlanarPixel& source, PlanarPixel& output, PlanarPixel& scratch,
                                     OfxRectI bounds)
    : GpuStage(effect, "ProcessRGBAFilter"),
      m_Kernels(fitKernelSet(kernels, kernelLength)),
      m_KernelLength(kernelLength),
      m_Source(source),
      m_Output(output),
      m_Scratch(scratch),
      m_Bounds(bounds) {}

ProcessRGBAFilter::~ProcessRGBAFilter() = default;

device::Status ProcessRGBAFilter::enqueueOn(device::Queue& queue) {
  // At mix 0 the blend copies the source: the filter need not run.
  if (m_Mix != 0.0f) {
    const device::Status s = enqueueSeparableFilter(queue, m_Source, m_Scratch, m_Output, m_Kernels, m_KernelLength);
    if (s != device::Status::Ok) return s;
  }
  return enqueueBlend(queue, m_Source, m_Output, m_Mix);
}

void ProcessRGBAFilter::multiThreadProcessImages(OfxRectI window) {
  // The CPU path indexes all three buffers with the source's index(), so buffers of different
  // geometry would be addressed at the wrong pixels; it logs and writes nothing instead.
  if (!sameGeometry(m_Source, m_Output) || !sameGeometry(m_Source, m_Scratch)) {
    OFX::Log::print("ProcessRGBAFilter: buffers differ in geometry");
    return;
  }
  const PlaneExtent extent = interiorExtent(m_Source);
  if (extent.empty() || interiorExtent(m_Output).empty() || interiorExtent(m_Scratch).empty()) return;
  const PlaneRange range = windowToPlaneRange(window, m_Bounds, extent);
  if (range.empty()) return;

  for (int c = 0; c < 3; ++c) {
    float* output = m_Output.plane(c);
    const float* source = m_Source.plane(c);
    if (m_Mix == 0.0f) {
      blendPlaneRows(output, source, m_Source, range, m_Mix);
      continue;
    }
    // The planes are finite, so zero taps can go; each row is blended as soon as it is filtered.
    const FilterPlane plane = withoutZeroTaps({source, m_Scratch.plane(c), m_Kernels[c].data(), m_KernelLength});
    separableFilterRowsEach(
        plane, m_Source, range, [&](int y) { return output + m_Source.index(range.x0, y); },
        [&](int y) {
          if (m_Mix != 1.0f) blendPlaneRows(output, source, m_Source, {range.x0, range.x1, y, y + 1}, m_Mix);
        });
  }
}
