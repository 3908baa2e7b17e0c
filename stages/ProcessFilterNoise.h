// Grain filtering: blurs each raw noise plane with its channel's grain filter
// and adds it, scaled by the grain amount, to the matching image plane.
#pragma once

#include "stages/GpuStage.h"
#include "kernel/KernelSet.h"
#include "device/PlanarPixel.h"
#include "support/ofxsImageEffect.h"

class ProcessFilterNoise : public GpuStage {
 public:
  // The kernel length is the size of the first kernel. Noise, scratch and
  // image share one geometry and must be distinct buffers. On the CPU the
  // noise planes are only read (every band filters the noise as it was when
  // the stage began); the GPU back-ends filter them in place. As for every
  // filter stage, the CPU routine extends the image edge itself.
  ProcessFilterNoise(OFX::ImageEffect& effect, const KernelSet& kernels, const PlanarPixel& noise,
                     PlanarPixel& scratch, PlanarPixel& image, OfxRectI bounds);
  ~ProcessFilterNoise() override;

  // Grain amount; 0 adds nothing.
  void setParameter(float mix) { m_Mix = mix; }

  device::Status enqueueOn(device::Queue& queue) override;
  void multiThreadProcessImages(OfxRectI window) override;

 private:
  KernelSet m_Kernels;  // exactly m_KernelLength weights each
  PlanarPixel m_Noise;
  PlanarPixel m_Scratch;
  PlanarPixel m_Image;
  OfxRectI m_Bounds;
  float m_Mix = 1.0f;
  int m_KernelLength;
};
