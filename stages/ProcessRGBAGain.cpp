/*
 * Adds the blurred halation planes to the destination with a per-channel gain, renormalises by
 * gain + 1, blends with the unchanged destination by the mix and encodes the result through the
 * linear table, in place. The device path uploads the encode table on each enqueue and launches
 * one kernel per channel. The CPU path takes each band row by row: the vector lookup routine
 * handles a leading run and halationGainPixel the rest.
 */
#include "stages/ProcessRGBAGain.h"

#include "kernel/OpenClSources.h"

#include "kernel/CSConversion.h"
#include "kernel/HalationGain.h"
#include "stages/CpuKernels.h"
#include "stages/ProcessIMFilter.h"

ProcessRGBAGain::ProcessRGBAGain(OFX::ImageEffect& effect, const std::vector<float>& gains, const PlanarPixel& source,
                                 PlanarPixel& destination, OfxRectI bounds, const float* encodeTable)
    : GpuStage(effect, "ProcessRGBAGain"),
      m_Gains(3, 0.0f),
      m_EncodeTable(encodeTable),
      m_Source(source),
      m_Destination(destination),
      m_Bounds(bounds) {
  for (size_t c = 0; c < 3 && c < gains.size(); ++c) m_Gains[c] = gains[c];
}

ProcessRGBAGain::~ProcessRGBAGain() = default;

device::Status ProcessRGBAGain::enqueueOn(device::Queue& queue) {
  if (m_EncodeTable == nullptr || !hasPlanes(m_Source) || !hasPlanes(m_Destination) ||
      !sameGeometry(m_Source, m_Destination))
    return device::Status::Failed;
  const uint32_t w = m_Destination.width, h = m_Destination.height;
  // The table is copied into a device buffer for this call only; if that allocation fails, the
  // call reports out of memory.
  device::Buffer table(queue, sizeof(float) * size_t(kLinTableSize), m_EncodeTable);
  if (!table) return device::Status::OutOfMemory;
  const int width = int(w), height = int(h);
  for (int c = 0; c < 3; ++c) {
    const float gain = m_Gains[c];
    // The kernel divides by this, as the CPU routine does (not a reciprocal).
    const float divisor = gain + 1.0f;
    const device::Status s = queue.enqueue(
        {kOpenClSource_ProcessRGBAGain, "ProcessRGBAGain"}, device::pixels(w, h),
        {device::arg(m_Destination.planes[c]), device::arg(m_Source.planes[c]), device::arg(table.handle()),
         device::arg(width), device::arg(height), device::arg(m_Mix), device::arg(gain), device::arg(divisor)});
    if (s != device::Status::Ok) return s;
  }
  return device::Status::Ok;
}

float halationGainPixel(float s, float d, float gain, float mix, const float* encodeTable) {
  // With gain 1 and mix 0.5, s 0.4 and d 0.2 give h = (0.4 + 0.2) / 2 = 0.3 and v = 0.2 * 0.5 +
  // 0.3 * 0.5 = 0.25, which is then looked up in the encode table.
  return lookupLin(encodeTable, halationBlend(s, d, gain, gain + 1.0f, 1.0f - mix, mix));
}

void ProcessRGBAGain::multiThreadProcessImages(OfxRectI window) {
  if (m_EncodeTable == nullptr) {
    OFX::Log::print("ProcessRGBAGain: no encode table");
    return;
  }
  if (!sameGeometry(m_Source, m_Destination)) {
    OFX::Log::print("ProcessRGBAGain: buffers differ in geometry");
    return;
  }
  const PlaneExtent extent = interiorExtent(m_Source);
  if (extent.empty() || interiorExtent(m_Destination).empty()) return;
  const PlaneRange range = windowToPlaneRange(window, m_Bounds, extent);
  if (range.empty()) return;

  const int n = range.x1 - range.x0;
  const LookupRows& rows = *cpuKernels().lookup;
  for (int c = 0; c < 3; ++c) {
    const float gain = m_Gains[c];
    for (int y = range.y0; y < range.y1; ++y) {
      const size_t rowStart = m_Source.index(range.x0, y);
      const float* src = m_Source.plane(c) + rowStart;
      float* dst = m_Destination.plane(c) + rowStart;
      // The vector routine returns how many leading pixels it converted; the scalar loop finishes
      // the row with the same formula.
      const int vectored = rows.halationGain(src, dst, n, gain, m_Mix, m_EncodeTable);
      for (int i = vectored; i < n; ++i) dst[i] = halationGainPixel(src[i], dst[i], gain, m_Mix, m_EncodeTable);
    }
  }
}
