// Gate weave: displaces the picture by the frame's entry of the 240-frame
// weave pattern, enlarges it just enough to keep the frame covered and
// resamples every plane with a three-lobe Lanczos filter.
#pragma once

#include "stages/GpuStage.h"
#include <cstdint>

#include "device/PlanarPixel.h"
#include "stages/ProcessPixelInterpolateGeometry.h"
#include "support/ofxsImageEffect.h"

class ProcessPixelInterpolate : public GpuStage {
 public:
  ProcessPixelInterpolate(OFX::ImageEffect& effect, const PlanarPixel& source, PlanarPixel& destination,
                          unsigned long frame, float amplitudeX, float amplitudeY, OfxRectI bounds);
  ~ProcessPixelInterpolate() override;

  void setParameter(float intensity) { m_Intensity = intensity; }

  // The geometry of this stage's frame for an image of w x h pixels.
  WeaveGeometry geometry(int w, int h) const;

  // Source positions are rounded to float at `columns` columns from the
  // image's left edge, where a CPU render's margins put them, so that every
  // back-end samples at the same positions (device buffers have no margins).
  void setPositionOrigin(uint32_t columns) { m_PositionOrigin = columns; }

  // On the CPU path: the taps beyond the image edge read the source's
  // margins, so they are refilled from its edge pixels first.
  void preProcess() override;
  device::Status enqueueOn(device::Queue& queue) override;
  void multiThreadProcessImages(OfxRectI window) override;

 private:
  PlanarPixel m_Source;
  PlanarPixel m_Destination;
  uint64_t m_Frame;
  float m_Intensity = 1.0f;
  float m_AmplitudeX;
  float m_AmplitudeY;
  OfxRectI m_Bounds;
  uint32_t m_PositionOrigin = 0;
};
