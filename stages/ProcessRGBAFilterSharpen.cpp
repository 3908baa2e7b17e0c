/*
 * Converts the source into a working log signal, sharpens each channel with a separable blur
 * turned into an unsharp mask, blends the result with the converted source by a mix and decodes it
 * to linear light. On the CPU, preProcess refills the source margins and converts the whole buffer
 * in place before any band runs. multiThreadProcessImages then filters each band's rows and
 * finishes every row (mask, blend, decode) as it is produced. The device path enqueues the same
 * steps in order: lookup, filter, a per-channel subtract kernel, blend, decode.
 */
#include "stages/ProcessRGBAFilterSharpen.h"

#include "kernel/Blend.h"

#include "kernel/OpenClSources.h"

#include <algorithm>

#include "stages/CpuKernels.h"
#include "stages/ProcessIMFilter.h"

namespace {

// Converts every row of all three planes of a buffer, margins included,
// spreading the rows over the host's threads.
class BufferConversion : public OFX::MultiThread::Processor {
 public:
  BufferConversion(const PlanarPixel& buffer, const CSConversion& conversion)
      : m_Buffer(buffer), m_Conversion(conversion) {}

  // Rows are split ceil(rows / threads) per thread and clamped to the buffer: 10 rows on 4 threads
  // gives 3 each, so thread 3 converts only row 9. Whole rows of the full buffer width are
  // converted, margins included.
  void multiThreadFunction(unsigned int threadIndex, unsigned int threadCount) override {
    const size_t rows = m_Buffer.height;
    const size_t perThread = (rows + threadCount - 1) / threadCount;
    const size_t first = std::min(rows, size_t(threadIndex) * perThread);
    const size_t last = std::min(rows, first + perThread);
    const size_t offset = first * m_Buffer.width;
    const size_t count = (last - first) * m_Buffer.width;
    for (int c = 0; c < 3; ++c) convertValues(m_Buffer.plane(c) + offset, count, m_Conversion);
  }

 private:
  const PlanarPixel& m_Buffer;
  const CSConversion& m_Conversion;
};

}  // namespace

bool conversionApplies(const CSConversion* conversion) {
  if (conversion == nullptr || conversion->bypass) return false;
  // A linear-domain table needs kLinTableSize entries and a log-domain one kLogTableSize; a
  // shorter table is refused with a log message rather than read past its end.
  const size_t needed = conversion->isLinRange ? size_t(kLinTableSize) : size_t(kLogTableSize);
  if (conversion->lut.size() < needed) {
    OFX::Log::print("ProcessRGBAFilterSharpen: conversion table too short (%zu entries)", conversion->lut.size());
    return false;
  }
  return true;
}

namespace {

// The lookups of a run of values, as many at a time as the instruction set's
// vector lookups take, the rest one by one.
void lookupLinValues(const float* table, float* values, size_t count) {
  const LookupRows& rows = *cpuKernels().lookup;
  while (count > 0) {
    // Runs are cut into chunks of at most 2^20 values so each count fits the int the vector
    // routines take; each routine returns how many leading values it converted, and the scalar
    // lookup finishes the tail.
    const int n = int(std::min<size_t>(count, 1u << 20));
    const int vectored = rows.lin(table, values, n);
    for (int i = vectored; i < n; ++i) values[i] = lookupLin(table, values[i]);
    values += n;
    count -= size_t(n);
  }
}

void lookupLogValues(const float* table, float* values, size_t count) {
  const LookupRows& rows = *cpuKernels().lookup;
  while (count > 0) {
    const int n = int(std::min<size_t>(count, 1u << 20));
    const int vectored = rows.log(table, values, n);
    for (int i = vectored; i < n; ++i) values[i] = lookupLog(table, values[i]);
    values += n;
    count -= size_t(n);
  }
}

}  // namespace

void convertValues(float* values, size_t count, const CSConversion& conversion) {
  const float* table = conversion.lut.data();
  if (conversion.isLinRange) {
    lookupLinValues(table, values, count);
  } else {
    lookupLogValues(table, values, count);
  }
}

void unsharpMaskRow(float* output, const float* source, int n, float strength) {
  for (int i = 0; i < n; ++i) output[i] = unsharpMaskPixel(output[i], source[i], strength);
}

ProcessRGBAFilterSharpen::ProcessRGBAFilterSharpen(OFX::ImageEffect& effect, const KernelSet& kernels,
                                                   const std::vector<float>& strengths, unsigned short kernelLength,
                                                   const PlanarPixel& source, PlanarPixel& output,
                                                   PlanarPixel& scratch, OfxRectI bounds, const float* decodeTable,
                                                   const CSConversion* conversion)
    : GpuStage(effect, "ProcessRGBAFilterSharpen"),
      m_Kernels(fitKernelSet(kernels, kernelLength)),
      m_Strengths(3, 0.0f),
      m_KernelLength(kernelLength),
      m_DecodeTable(decodeTable),
      m_Conversion(conversion),
      m_Source(source),
      m_Output(output),
      m_Scratch(scratch),
      m_Bounds(bounds) {
  for (size_t c = 0; c < 3 && c < strengths.size(); ++c) m_Strengths[c] = strengths[c];
}

ProcessRGBAFilterSharpen::~ProcessRGBAFilterSharpen() = default;

void ProcessRGBAFilterSharpen::preProcess() {
  if (!runsOnHost()) return;
  // The margins take the edge pixels before the conversion rewrites them with the rest.
  makeBorder(m_Source);
  if (!conversionApplies(m_Conversion)) return;
  // If any plane is missing the conversion is skipped entirely, after the border has already been
  // made.
  for (int c = 0; c < 3; ++c) {
    if (m_Source.planes[c] == nullptr) return;
  }
  BufferConversion conversion(m_Source, *m_Conversion);
  // Never more threads than rows, and at least one even for a zero-height buffer.
  const unsigned int threads = std::clamp(OFX::MultiThread::getNumCPUs(), 1u, std::max(m_Source.height, 1u));
  conversion.multiThread(threads);
}

device::Status ProcessRGBAFilterSharpen::enqueueOn(device::Queue& queue) {
  // The device path needs the decode table and both buffers' planes; without them it fails before
  // anything is enqueued.
  if (m_DecodeTable == nullptr || !hasPlanes(m_Source) || !hasPlanes(m_Output)) return device::Status::Failed;
  device::Status s = device::Status::Ok;
  // Into the working log signal, in place on the source planes.
  if (m_Conversion && !m_Conversion->bypass) {
    const size_t needed = m_Conversion->isLinRange ? size_t(kLinTableSize) : size_t(kLogTableSize);
    // A conversion table shorter than its lookup needs is skipped, and the filter then works on
    // the source as given.
    if (m_Conversion->lut.size() >= needed) {
      s = enqueueLookup(queue, m_Source, m_Conversion->lut.data(), needed, m_Conversion->isLinRange);
      if (s != device::Status::Ok) return s;
    }
  }
  // At mix 0 the blend returns the source, so neither the filter nor the subtraction is enqueued.
  if (m_Mix != 0.0f) {
    s = enqueueSeparableFilter(queue, m_Source, m_Scratch, m_Output, m_Kernels, m_KernelLength);
    if (s != device::Status::Ok) return s;
    const int width = int(m_Output.width), height = int(m_Output.height);
    for (int c = 0; c < 3; ++c) {
      const float strength = m_Strengths[c];
      // One Subtract launch per channel, each with that channel's strength, turns the blurred
      // output into the unsharp mask in place.
      s = queue.enqueue({kOpenClSource_ProcessRGBAFilterSharpen, "Subtract"},
                        device::pixels(m_Output.width, m_Output.height),
                        {device::arg(m_Output.planes[c]), device::arg(m_Source.planes[c]), device::arg(width),
                         device::arg(height), device::arg(strength)});
      if (s != device::Status::Ok) return s;
    }
  }
  s = enqueueBlend(queue, m_Source, m_Output, m_Mix);
  if (s != device::Status::Ok) return s;
  // Back to linear light.
  return enqueueLookup(queue, m_Output, m_DecodeTable, size_t(kLogTableSize), false);
}

void ProcessRGBAFilterSharpen::multiThreadProcessImages(OfxRectI window) {
  if (m_DecodeTable == nullptr) {
    OFX::Log::print("ProcessRGBAFilterSharpen: no decode table");
    return;
  }
  if (!sameGeometry(m_Source, m_Output) || !sameGeometry(m_Source, m_Scratch)) {
    OFX::Log::print("ProcessRGBAFilterSharpen: buffers differ in geometry");
    return;
  }
  const PlaneExtent extent = interiorExtent(m_Source);
  if (extent.empty() || interiorExtent(m_Output).empty() || interiorExtent(m_Scratch).empty()) return;
  const PlaneRange range = windowToPlaneRange(window, m_Bounds, extent);
  if (range.empty()) return;

  const int n = range.x1 - range.x0;
  for (int c = 0; c < 3; ++c) {
    const float* source = m_Source.plane(c);
    float* output = m_Output.plane(c);
    // Turns the blurred row into the unsharp mask, blends it with the converted source unless mix
    // is 1, then decodes it. At mix 0 only the blend copy and the decode run, so the output is the
    // decoded source.
    const auto finishRow = [&](int y) {
      const size_t rowStart = m_Source.index(range.x0, y);
      if (m_Mix != 0.0f) unsharpMaskRow(output + rowStart, source + rowStart, n, m_Strengths[c]);
      if (m_Mix != 1.0f) blendPlaneRows(output, source, m_Source, {range.x0, range.x1, y, y + 1}, m_Mix);
      lookupLogValues(m_DecodeTable, output + rowStart, size_t(n));
    };
    if (m_Mix == 0.0f) {
      for (int y = range.y0; y < range.y1; ++y) finishRow(y);
      continue;
    }
    // The planes are finite, so zero taps can go; each row is finished while it is in cache.
    const FilterPlane plane = withoutZeroTaps({source, m_Scratch.plane(c), m_Kernels[c].data(), m_KernelLength});
    separableFilterRowsEach(plane, m_Source, range, [&](int y) { return output + m_Source.index(range.x0, y); },
                            finishRow);
  }
}
