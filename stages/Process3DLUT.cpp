#include "stages/Process3DLUT.h"

#include "kernel/DisplayConversion.h"
#include "kernel/OpenClSources.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "stages/Process3DLUTTetrahedral.h"
#include "stages/CpuKernels.h"
#include "stages/TetrahedralAvx2.h"
#include "stages/TetrahedralAvx512.h"

Process3DLUT::Process3DLUT(OFX::ImageEffect& effect, const std::vector<orva_vec3<float>>& table, int tableSize,
                           const CSConversion* outputConversion, const CSConversion* inputConversion)
    : GpuStage(effect, "Process3DLUT"),
      m_Table(table),
      m_TableSize(tableSize),
      m_OutputConversion(outputConversion),
      m_InputConversion(inputConversion) {
  // One entry beyond the table, so that the vector routine may read each
  // entry as four floats.
  m_Table.push_back({0.0f, 0.0f, 0.0f});
}

Process3DLUT::~Process3DLUT() = default;

namespace {
// A conversion record's steps across the channels, or null when it has none.
const CSConversion* acrossChannelsOf(const CSConversion* conv) {
  return conv && !conv->bypass && conv->crossesChannels() ? conv : nullptr;
}

// The table a conversion record contributes, or null when it is bypassed or
// too short for its lookup (the CPU routine skips those alike).
const CSConversion* usableConversion(const CSConversion* conv, bool interpolating) {
  if (!conv || conv->bypass) return nullptr;
  const size_t needed = interpolating ? size_t(kLinTableSize) : size_t(kLogTableSize);
  return conv->lut.size() >= needed ? conv : nullptr;
}
}  // namespace

device::Status Process3DLUT::enqueueOn(device::Queue& queue) {
  if (!m_Image || m_Image->getPixelDepth() != OFX::eBitDepthFloat ||
      m_Image->getPixelComponents() != OFX::ePixelComponentRGBA) {
    OFX::Log::print("Process3DLUT: image is not a float RGBA image");
    OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
  }
  // Device images are whole frames of packed rows: the window must be the image.
  const OfxRectI& b = m_Image->getBounds();
  if (std::memcmp(&b, &_renderWindow, sizeof(OfxRectI)) != 0) {
    OFX::Log::print("Process3DLUT: render window differs from the device image");
    OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
  }
  void* pixels = m_Image->getPixelData();
  if (pixels == nullptr) return device::Status::Failed;
  // A table the lookup cannot address leaves the image as it is, as on the CPU.
  const size_t n = m_TableSize > 0 ? size_t(m_TableSize) : 0;
  if (n == 0 || n > 1024 || m_Table.size() < n * n * n) return device::Status::Ok;
  device::Buffer lut3d(queue, n * n * n * sizeof(orva_vec3f), m_Table.data());
  if (!lut3d) return device::Status::OutOfMemory;
  const bool isLin = m_OutputConversion && m_OutputConversion->isLinRange;
  const CSConversion* out = usableConversion(m_OutputConversion, isLin);
  const CSConversion* in = usableConversion(m_InputConversion, false);
  device::Buffer lut1d(queue, out ? out->lut.size() * sizeof(float) : 0, out ? out->lut.data() : nullptr);
  device::Buffer lut1din(queue, in ? in->lut.size() * sizeof(float) : 0, in ? in->lut.data() : nullptr);
  if (!lut1d || !lut1din) return device::Status::OutOfMemory;
  // A missing table is a null buffer argument.
  void* const outHandle = out ? lut1d.handle() : nullptr;
  void* const inHandle = in ? lut1din.handle() : nullptr;
  // The display-referred spaces' steps across the channels, after the table.
  const CSConversion* across = acrossChannelsOf(m_OutputConversion);
  const bool hasDecode = across && across->acrossDecode, hasMatrix = across && across->acrossMatrix,
             hasLin = across && across->acrossLin, hasLog = across && across->acrossLog;
  device::Buffer acrossDecode(queue, hasDecode ? kLogTableSize * sizeof(float) : 0,
                              hasDecode ? across->acrossDecode : nullptr);
  device::Buffer matrix(queue, hasMatrix ? kAcrossChannelsEntries * sizeof(float) : 0,
                        hasMatrix ? across->acrossMatrix : nullptr);
  device::Buffer acrossLin(queue, hasLin ? kLinTableSize * sizeof(float) : 0, hasLin ? across->acrossLin : nullptr);
  device::Buffer acrossLog(queue, hasLog ? kLogTableSize * sizeof(float) : 0, hasLog ? across->acrossLog : nullptr);
  if (!acrossDecode || !matrix || !acrossLin || !acrossLog) return device::Status::OutOfMemory;
  void* const decodeHandle = hasDecode ? acrossDecode.handle() : nullptr;
  void* const matrixHandle = hasMatrix ? matrix.handle() : nullptr;
  void* const linHandle = hasLin ? acrossLin.handle() : nullptr;
  void* const logHandle = hasLog ? acrossLog.handle() : nullptr;
  const int isLinRange = isLin ? 1 : 0;
  const uint32_t w = uint32_t(b.x2 - b.x1), h = uint32_t(b.y2 - b.y1);
  const int width = int(w), height = int(h);
  const void* src = pixels;
  return queue.enqueue({kOpenClSource_Process3DLUT, "Process3DLUT"}, device::pixels(w, h),
                       {device::arg(src), device::arg(pixels), device::arg(lut3d.handle()), device::arg(outHandle),
                        device::arg(inHandle), device::arg(isLinRange), device::arg(width), device::arg(height),
                        device::arg(m_TableSize), device::arg(m_Mix), device::arg(decodeHandle), device::arg(matrixHandle),
                        device::arg(linHandle), device::arg(logHandle)});
}

namespace {

enum class OutputKind { None, Interpolating, Truncating };

// A conversion is applied only when it is present, not bypassed and its
// table is long enough for the lookup it will get; anything else is skipped,
// as the GPU kernels skip a table that could not be uploaded.
const float* logTable(const CSConversion* conv) {
  if (!conv || conv->bypass || conv->lut.size() < size_t(kLogTableSize)) return nullptr;
  return conv->lut.data();
}

OutputKind outputKind(const CSConversion* conv) {
  if (!conv || conv->bypass) return OutputKind::None;
  if (conv->isLinRange) return conv->lut.size() >= size_t(kLinTableSize) ? OutputKind::Interpolating : OutputKind::None;
  return conv->lut.size() >= size_t(kLogTableSize) ? OutputKind::Truncating : OutputKind::None;
}

// The output conversion's steps across the channels, pixel by pixel (the
// same formula as the kernel's, in plain scalar code on every CPU).
void acrossChannelsRow(float* pixels, int count, const CSConversion& c) {
  for (int i = 0; i < count; ++i) {
    float* p = pixels + 4 * i;
    convertAcrossChannels(&p[0], &p[1], &p[2], c.acrossDecode, c.acrossMatrix, c.acrossLin, c.acrossLog);
  }
}

bool tableUsable(const std::vector<orva_vec3<float>>& table, int n) {
  if (n < 1 || n > 1024) return false;
  return table.size() >= size_t(n) * size_t(n) * size_t(n);
}

void inputConversionRow(float* pixels, int count, const float* lut) {
  for (int i = 0; i < count; ++i) {
    float* p = pixels + 4 * i;
    p[0] = lookupLog(lut, p[0]);
    p[1] = lookupLog(lut, p[1]);
    p[2] = lookupLog(lut, p[2]);
  }
}

template <OutputKind kind>
float convertOut(const float* lut, float v) {
  if constexpr (kind == OutputKind::Interpolating) return lookupLin(lut, v);
  if constexpr (kind == OutputKind::Truncating) return lookupLog(lut, v);
  return v;
}

// Table lookup, blend with the (input-converted) pixel and output conversion;
// alpha (p[3]) is never touched.
template <OutputKind kind>
inline __attribute__((always_inline)) void lookRowBody(float* pixels, int count, const orva_vec3<float>* table, int n,
                                                       float mix, const float* lut) {
  const float keep = 1.0f - mix;
  for (int i = 0; i < count; ++i) {
    float* p = pixels + 4 * i;
    const LutColour s{p[0], p[1], p[2]};
    const LutColour m = tetrahedral(table, n, s);
    p[0] = convertOut<kind>(lut, s.r * keep + m.r * mix);
    p[1] = convertOut<kind>(lut, s.g * keep + m.g * mix);
    p[2] = convertOut<kind>(lut, s.b * keep + m.b * mix);
  }
}

// The interpolation's fused multiply-adds are single instructions where the
// CPU has them and a library call elsewhere; both round once, so the bits
// are the same.
template <OutputKind kind>
void lookRowPlain(float* pixels, int count, const orva_vec3<float>* table, int n, float mix, const float* lut) {
  lookRowBody<kind>(pixels, count, table, n, mix, lut);
}
#if defined(__x86_64__)
template <OutputKind kind>
__attribute__((target("avx2,fma"))) void lookRowFma(float* pixels, int count, const orva_vec3<float>* table, int n,
                                                    float mix, const float* lut) {
  lookRowBody<kind>(pixels, count, table, n, mix, lut);
}
#endif

#if defined(__x86_64__)
constexpr LookOutput vectorOutput(OutputKind kind) {
  return kind == OutputKind::Interpolating ? LookOutput::Interpolating
         : kind == OutputKind::Truncating  ? LookOutput::Truncating
                                           : LookOutput::None;
}

// Sixteen (or eight) pixels at a time, the rest of the row per pixel.
template <OutputKind kind>
void lookRowAvx512(float* pixels, int count, const orva_vec3<float>* table, int n, float mix, const float* lut) {
  const int done = printLookRowAvx512(pixels, count, table, n, mix, vectorOutput(kind), lut);
  lookRowFma<kind>(pixels + 4 * size_t(done), count - done, table, n, mix, lut);
}
template <OutputKind kind>
void lookRowAvx2(float* pixels, int count, const orva_vec3<float>* table, int n, float mix, const float* lut) {
  const int done = printLookRowAvx2(pixels, count, table, n, mix, vectorOutput(kind), lut);
  lookRowFma<kind>(pixels + 4 * size_t(done), count - done, table, n, mix, lut);
}
#endif

}  // namespace

#if defined(__x86_64__)
const PrintLookRows kPrintLookAvx512 = {lookRowAvx512<OutputKind::None>, lookRowAvx512<OutputKind::Interpolating>,
                                        lookRowAvx512<OutputKind::Truncating>};
const PrintLookRows kPrintLookAvx2 = {lookRowAvx2<OutputKind::None>, lookRowAvx2<OutputKind::Interpolating>,
                                      lookRowAvx2<OutputKind::Truncating>};
#endif
const PrintLookRows kPrintLookGeneric = {lookRowPlain<OutputKind::None>, lookRowPlain<OutputKind::Interpolating>,
                                         lookRowPlain<OutputKind::Truncating>};

void Process3DLUT::multiThreadProcessImages(OfxRectI window) {
  if (!m_Image || m_Image->getPixelDepth() != OFX::eBitDepthFloat ||
      m_Image->getPixelComponents() != OFX::ePixelComponentRGBA)
    return;
  if (!tableUsable(m_Table, m_TableSize)) return;

  // Only the part of the window the image holds.
  const OfxRectI& b = m_Image->getBounds();
  const int x1 = std::max(window.x1, b.x1), x2 = std::min(window.x2, b.x2);
  const int y1 = std::max(window.y1, b.y1), y2 = std::min(window.y2, b.y2);
  if (x1 >= x2 || y1 >= y2) return;
  const int count = x2 - x1;
  auto row = [&](int y) { return static_cast<float*>(m_Image->getPixelAddress(x1, y)); };

  if (const float* inLut = logTable(m_InputConversion)) {
    for (int y = y1; y < y2; ++y) {
      if (_effect.abort()) return;
      if (float* pixels = row(y)) inputConversionRow(pixels, count, inLut);
    }
  }

  const orva_vec3<float>* table = m_Table.data();
  const int n = m_TableSize;
  const float mix = m_Mix;
  const OutputKind kind = outputKind(m_OutputConversion);
  const float* outLut = kind == OutputKind::None ? nullptr : m_OutputConversion->lut.data();
  const CSConversion* across = acrossChannelsOf(m_OutputConversion);
  auto pass = [&](auto runRow) {
    for (int y = y1; y < y2; ++y) {
      if (_effect.abort()) return;
      float* pixels = row(y);
      if (!pixels) continue;
      runRow(pixels);
      if (across) acrossChannelsRow(pixels, count, *across);
    }
  };
  const PrintLookRows& rows = *cpuKernels().printLook;
  const PrintLookRows::Row lookRow = kind == OutputKind::Interpolating ? rows.interpolating
                                     : kind == OutputKind::Truncating  ? rows.truncating
                                                                       : rows.plain;
  pass([&](float* p) { lookRow(p, count, table, n, mix, outLut); });
}
