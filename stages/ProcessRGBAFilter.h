// Separable filter of a planar buffer blended with its source by a mix:
// the detail blur and the halation spread.
#pragma once

#include "stages/GpuStage.h"
#include "kernel/KernelSet.h"
#include "device/PlanarPixel.h"
#include "support/ofxsImageEffect.h"

class ProcessRGBAFilter : public GpuStage {
 public:
  // `bounds`: the image rectangle whose (x1, y1) is each buffer's first
  // interior pixel. Source, output and scratch share one geometry; on the CPU
  // the three must be distinct buffers. The CPU routine extends the image
  // edge itself (stages/ProcessIMFilter.h), so no buffer's margins need
  // refilling before it runs.
  ProcessRGBAFilter(OFX::ImageEffect& effect, const KernelSet& kernels, unsigned short kernelLength,
                    const PlanarPixel& source, PlanarPixel& output, PlanarPixel& scratch, OfxRectI bounds);
  ~ProcessRGBAFilter() override;

  // 0 = source only, 1 = filtered only.
  void setParameter(float mix) { m_Mix = mix; }

  device::Status enqueueOn(device::Queue& queue) override;
  void multiThreadProcessImages(OfxRectI window) override;

 private:
  KernelSet m_Kernels;  // exactly m_KernelLength weights each
  unsigned short m_KernelLength;
  PlanarPixel m_Source;
  PlanarPixel m_Output;
  PlanarPixel m_Scratch;
  float m_Mix = 1.0f;
  OfxRectI m_Bounds;
};
