// Detail sharpening: converts the source planes into the Densa4 working
// encoding, sharpens them with a per-channel unsharp mask, blends the result
// with the unsharpened planes and decodes it to linear light.
#pragma once

#include "stages/GpuStage.h"
#include <vector>

#include "kernel/KernelSet.h"
#include "kernel/CSConversion.h"
#include "device/PlanarPixel.h"
#include "support/ofxsImageEffect.h"

class ProcessRGBAFilterSharpen : public GpuStage {
 public:
  // `strengths`: unsharp-mask strength per channel (a missing entry counts as
  // 0). The source planes are rewritten in place by the conversion (all of the
  // buffer, margins included); output and scratch are written. The three
  // buffers share one geometry and must be distinct. `decodeTable` (68812
  // floats) and `conversion` are borrowed; a null conversion means none.
  ProcessRGBAFilterSharpen(OFX::ImageEffect& effect, const KernelSet& kernels, const std::vector<float>& strengths,
                           unsigned short kernelLength, const PlanarPixel& source, PlanarPixel& output,
                           PlanarPixel& scratch, OfxRectI bounds, const float* decodeTable,
                           const CSConversion* conversion);
  ~ProcessRGBAFilterSharpen() override;

  // Weight of the sharpened image against the unsharpened one.
  void setParameter(float mix) { m_Mix = mix; }

  // On the CPU path: refills the source's margins from its edge pixels, then
  // converts the whole source buffer before any band starts, since every
  // band's blur reads source rows of its neighbours.
  void preProcess() override;
  device::Status enqueueOn(device::Queue& queue) override;
  void multiThreadProcessImages(OfxRectI window) override;

 private:
  KernelSet m_Kernels;             // exactly m_KernelLength weights each
  std::vector<float> m_Strengths;  // always three entries
  unsigned short m_KernelLength;
  const float* m_DecodeTable;
  const CSConversion* m_Conversion;
  PlanarPixel m_Source;
  PlanarPixel m_Output;
  PlanarPixel m_Scratch;
  float m_Mix = 1.0f;
  OfxRectI m_Bounds;
};

// Whether `conversion` converts anything, and its table is long enough for
// its lookup rule.
bool conversionApplies(const CSConversion* conversion);
// Converts `count` values in place with the conversion's lookup rule
// (interpolating for a linear-domain table, truncating otherwise).
void convertValues(float* values, size_t count, const CSConversion& conversion);
// O = max(0, (S - O) * strength + S) over one row of n values.
void unsharpMaskRow(float* output, const float* source, int n, float strength);
