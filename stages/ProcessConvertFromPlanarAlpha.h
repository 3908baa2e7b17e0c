// Interleaves the three planes of a planar buffer into an RGBA float image,
// taking each pixel's alpha from a second image (the untouched source).
// Values are copied bit for bit.
#pragma once

#include "stages/GpuStage.h"
#include "device/PlanarPixel.h"
#include "support/ofxsImageEffect.h"

class ProcessConvertFromPlanarAlpha : public GpuStage {
 public:
  // Interior (0, 0) of the planes is the alpha image's first pixel
  // (bounds.x1, bounds.y1): the planes were made from that image. Only pixels
  // present in the planes, the destination and the alpha image are written.
  ProcessConvertFromPlanarAlpha(OFX::ImageEffect& effect, PlanarPixel& source, OFX::Image* destination,
                                OFX::Image* alpha);
  ~ProcessConvertFromPlanarAlpha() override;

  device::Status enqueueOn(device::Queue& queue) override;
  void multiThreadProcessImages(OfxRectI window) override;

 private:
  PlanarPixel m_Source;
  OFX::Image* m_Destination;
  OFX::Image* m_Alpha;
};
